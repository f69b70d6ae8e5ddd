// SPDX-License-Identifier: Apache-2.0
// Calls of glibc versions newer than the oldest glibc the portable programs run on. The
// portable link wraps each (-Wl,--wrap=NAME): every call goes to __wrap_NAME here.

#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

// glibc 2.29 gave exp, exp2, log, log2 and pow new versions (faster, same results within an
// ulp); a program linked against glibc 2.31 asks for those, and so for 2.29 at least. Here
// each is bound to the version every x86_64 glibc has.

#define KESTU_OLD_MATH(name)                                   \
  double kestu_old_##name(double);                             \
  __asm__(".symver kestu_old_" #name "," #name "@GLIBC_2.2.5"); \
  double __wrap_##name(double x) { return kestu_old_##name(x); }

KESTU_OLD_MATH(exp)
KESTU_OLD_MATH(exp2)
KESTU_OLD_MATH(log)
KESTU_OLD_MATH(log2)

double kestu_old_pow(double, double);
__asm__(".symver kestu_old_pow,pow@GLIBC_2.2.5");
double __wrap_pow(double x, double y) { return kestu_old_pow(x, y); }

// explicit_bzero came with glibc 2.25. The same: a memset the compiler must not drop, since
// the memory it clears is taken to be read afterwards.
void __wrap_explicit_bzero(void* p, size_t n) {
  memset(p, 0, n);
  __asm__ __volatile__("" : : "r"(p) : "memory");
}

// Its checked form, which code built with _FORTIFY_SOURCE calls (Debian's libcrypt.a): the
// program is ended when the length passes the object's size, as glibc does.
void __chk_fail(void) __attribute__((noreturn));
void __wrap___explicit_bzero_chk(void* p, size_t n, size_t room) {
  if (n > room) __chk_fail();
  __wrap_explicit_bzero(p, n);
}

// getrandom and getentropy came with glibc 2.25 (GnuTLS and nettle draw their keys' randomness
// through them). The same here: the getrandom system call, which kernels from 3.17 have; on an
// older kernel (CentOS 7's 3.10), or where a filter denies the call, /dev/urandom.
static ssize_t kestu_read_urandom(void* buf, size_t len) {
  int fd;
  do {
    fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  size_t got = 0;
  while (got < len) {
    ssize_t n = read(fd, (char*)buf + got, len - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int saved = n < 0 ? errno : EIO;
      close(fd);
      errno = saved;
      return -1;
    }
    got += (size_t)n;
  }
  close(fd);
  return (ssize_t)got;
}

ssize_t __wrap_getrandom(void* buf, size_t len, unsigned int flags) {
  long n = syscall(SYS_getrandom, buf, len, flags);
  if (n >= 0 || (errno != ENOSYS && errno != EPERM)) return (ssize_t)n;
  return kestu_read_urandom(buf, len);
}

int __wrap_getentropy(void* buf, size_t len) {
  if (len > 256) {
    errno = EIO;
    return -1;
  }
  size_t got = 0;
  while (got < len) {
    ssize_t n = __wrap_getrandom((char*)buf + got, len - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    got += (size_t)n;
  }
  return 0;
}
