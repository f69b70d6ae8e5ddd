/*
 * Reads small files whole and turns a client certificate policy name into flags, each returning
 * either the value or a text that says why not. The two share no state. The descriptor belongs to
 * ReadSmallFile alone, so each return after a successful open must close it first.
 */
#include "lib/web/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace kestu::web {

std::expected<std::string, std::string> ReadSmallFile(const std::string& path) {
  constexpr std::size_t kMax = std::size_t{1} << 20;
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before the check below
  // could refuse it.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected("cannot read \"" + path + "\": " + std::strerror(errno));
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return std::unexpected("cannot read \"" + path + "\": not a regular file");
  }
  std::string text;
  std::array<char, 8192> chunk{};
  for (;;) {
    ssize_t n = read(fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, as close may overwrite errno.
      int err = errno;
      close(fd);
      return std::unexpected("cannot read \"" + path + "\": " + std::strerror(err));
    }
    if (n == 0) break;
    text.append(chunk.data(), static_cast<std::size_t>(n));
    // Counted while reading, so a file that grows is caught too: 1048576 bytes pass, one more is
    // refused.
    if (text.size() > kMax) {
      close(fd);
      return std::unexpected("cannot read \"" + path + "\": larger than 1 MiB");
    }
  }
  close(fd);
  return text;
}

std::expected<ClientAuth, std::string> ParseClientAuth(std::string_view name) {
  // The flags are request, require and verify, in that order.
  constexpr std::pair<std::string_view, ClientAuth> kPolicies[] = {
      {"", {}},
      {"NoClientCert", {}},
      {"RequestClientCert", {true, false, false}},
      {"RequireAnyClientCert", {true, true, false}},
      {"VerifyClientCertIfGiven", {true, false, true}},
      {"RequireAndVerifyClientCert", {true, true, true}},
  };
  for (const auto& [known, policy] : kPolicies)
    if (known == name) return policy;
  return std::unexpected("client_auth_type: unknown value \"" + std::string(name) +
                         "\" (NoClientCert, RequestClientCert, RequireAnyClientCert, "
                         "VerifyClientCertIfGiven or RequireAndVerifyClientCert)");
}

}  // namespace kestu::web
