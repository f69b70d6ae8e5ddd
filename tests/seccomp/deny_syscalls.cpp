// deny-syscalls NAME=ERRNO... -- PROGRAM [ARG...]
// Runs PROGRAM with each named system call failing with the named error, as a service manager's
// system call filter with an error number makes it fail. The filter holds for every process
// PROGRAM starts, and needs no privilege (the process gives up gaining any first).

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace {

struct Named {
  std::string_view name;
  int number;
};

constexpr Named kCalls[] = {
    {"pidfd_open", SYS_pidfd_open}, {"getrandom", SYS_getrandom}, {"clone3", SYS_clone3}};
constexpr Named kErrors[] = {{"EPERM", EPERM}, {"ENOSYS", ENOSYS}, {"EACCES", EACCES}};

const Named* Find(std::span<const Named> table, std::string_view name) {
  for (const Named& n : table)
    if (n.name == name) return &n;
  return nullptr;
}

int Usage(const char* why) {
  std::fprintf(stderr,
               "deny-syscalls: %s\nusage: deny-syscalls NAME=ERRNO... -- PROGRAM [ARG...]\n", why);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<sock_filter> program = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      // Another architecture's calls (none are made) pass unfiltered.
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  int i = 1;
  for (; i < argc && std::string_view(argv[i]) != "--"; ++i) {
    std::string_view rule = argv[i];
    size_t eq = rule.find('=');
    const Named* call = Find(kCalls, rule.substr(0, eq));
    const Named* error =
        eq == std::string_view::npos ? nullptr : Find(kErrors, rule.substr(eq + 1));
    if (call == nullptr || error == nullptr) return Usage("unknown call or error in a rule");
    program.push_back(
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(call->number), 0, 1));
    program.push_back(BPF_STMT(
        BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error->number) & 0xffff)));
  }
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  if (i + 1 >= argc) return Usage("no program");
  sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
    std::fprintf(stderr, "deny-syscalls: installing the filter: %s\n", std::strerror(errno));
    return 1;
  }
  ::execvp(argv[i + 1], argv + i + 1);
  std::fprintf(stderr, "deny-syscalls: %s: %s\n", argv[i + 1], std::strerror(errno));
  return 127;
}
