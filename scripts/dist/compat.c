// SPDX-License-Identifier: Apache-2.0
// Calls of glibc versions newer than the oldest glibc the portable programs run on. The
// portable link wraps each (-Wl,--wrap=NAME): every call goes to __wrap_NAME here.

#include <stddef.h>
#include <string.h>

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
