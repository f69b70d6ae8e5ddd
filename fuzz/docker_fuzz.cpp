// A Docker Engine's answers are outside text like any other: the container list, each
// container's inspect and top bodies, error bodies and the ping's version header. A daemon of
// our own on a unix socket serves what the input says, and the container index's query runs
// against it: it must neither crash nor hang, keep only clean texts from the process tables,
// and ask only for paths it built from the daemon's own ids, and only from ids of 12 to 64 hex
// digits, used unchanged.
//
// Input: parts separated by NUL bytes: the ping's API-Version header, the list body, the
// inspect body, the top body, then one byte whose bits turn the list, inspect and top
// answers into errors (their bodies then being the error bodies).

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "docker/find.h"
#include "fuzz/check.h"
#include "lib/text/sanitize.h"

namespace text = kestu::text;

namespace {

// What the daemon answers for the input at hand, and the request targets it was sent.
struct Script {
  std::mutex lock;
  std::string version, list, inspect, top;
  uint8_t errors = 0;
  std::vector<std::string> targets;
  // One thread per accepted connection, joined when the input is done so that nothing of the
  // daemon's runs on into the next input (or into the leak check between inputs).
  std::vector<std::thread> serving;
};

Script script;

std::string Answer(int status, std::string_view body, std::string_view version) {
  std::string out =
      "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/json\r\n";
  if (!version.empty()) out += "API-Version: " + std::string(version) + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  out += body;
  return out;
}

std::string Route(std::string_view target) {
  std::lock_guard guard(script.lock);
  script.targets.emplace_back(target);
  const auto pick = [&](uint8_t bit, const std::string& body) {
    return Answer(script.errors & bit ? 500 : 200, body, "");
  };
  if (target == "/_ping") return Answer(200, "OK", script.version);
  if (target.ends_with("/containers/json")) return pick(1, script.list);
  if (target.ends_with("/json")) return pick(2, script.inspect);
  if (target.ends_with("/top")) return pick(4, script.top);
  return Answer(404, R"({"message":"page not found"})", "");
}

bool SendAll(int fd, std::string_view s) {
  while (!s.empty()) {
    const ssize_t n = ::send(fd, s.data(), s.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    s.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// GET requests without bodies, one after another on the connection.
void Serve(int fd) {
  std::string in;
  char buf[4096];
  while (true) {
    const size_t end = in.find("\r\n\r\n");
    if (end == std::string::npos) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      in.append(buf, static_cast<size_t>(n));
      continue;
    }
    const std::string_view line = std::string_view(in).substr(0, in.find("\r\n"));
    const size_t a = line.find(' '), b = line.rfind(' ');
    const std::string reply = Route(a < b ? line.substr(a + 1, b - a - 1) : line);
    in.erase(0, end + 4);
    if (!SendAll(fd, reply)) break;
  }
  ::close(fd);
}

// Never destroyed, so the removal at exit can still name it.
const std::string& SocketDir() {
  static const std::string& dir = *new std::string([] {
    std::string tmpl =
        (std::filesystem::temp_directory_path() / "kestu-docker-fuzz-XXXXXX").string();
    FUZZ_CHECK(mkdtemp(tmpl.data()) != nullptr);
    return tmpl;
  }());
  return dir;
}

void StartDaemon() {
  const std::string path = SocketDir() + "/docker.sock";
  std::atexit([] { std::filesystem::remove_all(SocketDir()); });
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  FUZZ_CHECK(path.size() < sizeof addr.sun_path);
  path.copy(addr.sun_path, path.size());
  FUZZ_CHECK(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0);
  FUZZ_CHECK(::listen(listener, 16) == 0);
  std::thread([listener] {
    while (true) {
      const int fd = ::accept(listener, nullptr, nullptr);
      if (fd < 0) continue;
      std::lock_guard guard(script.lock);
      script.serving.emplace_back(Serve, fd);
    }
  }).detach();
  ::setenv("DOCKER_HOST", ("unix://" + path).c_str(), 1);
  ::unsetenv("DOCKER_API_VERSION");
  ::unsetenv("DOCKER_TLS_VERIFY");
  ::unsetenv("DOCKER_CERT_PATH");
}

std::vector<std::string_view> Parts(std::string_view in) {
  std::vector<std::string_view> parts;
  while (parts.size() < 4) {
    const size_t nul = in.find('\0');
    parts.push_back(in.substr(0, nul));
    in = nul == std::string_view::npos ? std::string_view() : in.substr(nul + 1);
  }
  parts.push_back(in);
  return parts;
}

bool IsHexId(std::string_view id) {
  return id.size() >= 12 && id.size() <= 64 &&
         id.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

// The "Id" texts of the list body, as the daemon sent them.
std::set<std::string> ListedIds(std::string_view body) {
  std::set<std::string> ids;
  const auto list = nlohmann::json::parse(body, nullptr, false);
  if (!list.is_array()) return ids;
  for (const auto& entry : list) {
    if (entry.is_object() && entry.contains("Id") && entry["Id"].is_string())
      ids.insert(entry["Id"].get<std::string>());
  }
  return ids;
}

// Every request but the ping and the list names a container the list gave, by an id of hex
// digits put in the path as it came: "/v<version>/containers/<id>/json" or ".../top".
void CheckTargets(const std::vector<std::string>& targets, const std::set<std::string>& listed) {
  for (const std::string_view target : targets) {
    if (target == "/_ping" || target.ends_with("/containers/json")) continue;
    FUZZ_CHECK(target.starts_with("/v"));
    const size_t at = target.find("/containers/");
    FUZZ_CHECK(at != std::string_view::npos);
    std::string_view rest = target.substr(at + 12);
    FUZZ_CHECK(rest.ends_with("/json") || rest.ends_with("/top"));
    const std::string_view id = rest.substr(0, rest.rfind('/'));
    FUZZ_CHECK(IsHexId(id) && listed.contains(std::string(id)));
  }
}

// Header texts cannot hold line ends; anything else the daemon may send.
std::string HeaderValue(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartDaemon();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = Parts(std::string_view(reinterpret_cast<const char*>(data), size));
  {
    std::lock_guard guard(script.lock);
    script.version = HeaderValue(parts[0]);
    script.list = parts[1];
    script.inspect = parts[2];
    script.top = parts[3];
    script.errors = parts[4].empty() ? 0 : static_cast<uint8_t>(parts[4][0]);
    script.targets.clear();
  }
  auto info = kestu::docker::getRunningContainerInfo();
  // The query's connection is closed when it returns, which ends its thread.
  std::vector<std::thread> serving;
  {
    std::lock_guard guard(script.lock);
    serving.swap(script.serving);
  }
  for (auto& t : serving) t.join();
  if (info) {
    auto ps = kestu::docker::ParsePsInfo(info->topInfo);
    if (ps) {
      for (const auto& [id, rows] : *ps) {
        for (const auto& row : rows) FUZZ_CHECK(text::IsClean(row.Uid) && text::IsClean(row.Cmd));
      }
    }
  } else {
    // Errors reach the screen's status line.
    FUZZ_CHECK(text::IsClean(info.error()));
  }
  std::lock_guard guard(script.lock);
  FUZZ_CHECK(!script.targets.empty());
  CheckTargets(script.targets, ListedIds(script.list));
  return 0;
}
