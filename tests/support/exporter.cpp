/*
 * Starts kestu-exporter as a child on a free loopback port and reads its metrics back over HTTP.
 * The constructor has no wait of its own for the server to answer, so WaitForSeries does the
 * waiting: it repeats HttpGet, picks a family's lines with SeriesOf and compares labels with
 * LabelOf. A failed request just leaves status 0 and usually an empty body, which counts as no
 * match yet.
 */
#include "tests/support/exporter.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace testsupport {

namespace {

// A socket bound to a free loopback port, and the port.
LoopbackListener BindLoopback(bool inheritable) {
  LoopbackListener l;
  l.fd = socket(AF_INET, SOCK_STREAM | (inheritable ? 0 : SOCK_CLOEXEC), 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in `a` is still zero, so the kernel picks a free one; getsockname then reads it back,
  // in network byte order.
  bind(l.fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(l.fd, reinterpret_cast<sockaddr*>(&a), &len);
  l.port = ntohs(a.sin_port);
  return l;
}

}  // namespace

int FreePort() {
  LoopbackListener l = BindLoopback(false);
  close(l.fd);
  return l.port;
}

LoopbackListener ListenOnLoopback(int backlog, bool inheritable) {
  LoopbackListener l = BindLoopback(inheritable);
  // On failure the caller gets fd -1 and port 0, with nothing left to close.
  if (listen(l.fd, backlog) != 0) {
    close(l.fd);
    return {};
  }
  return l;
}

namespace {

// libcurl takes a return value other than the number of bytes offered as an error and stops the
// transfer. The data has no terminating zero, hence the explicit length.
size_t Append(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

}  // namespace

HttpReply HttpGet(const std::string& url, const HttpOptions& options) {
  HttpReply r;
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 5000L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Append);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, Append);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &r.headers);
  if (!options.user_password.empty())
    curl_easy_setopt(c, CURLOPT_USERPWD, options.user_password.c_str());
  if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
  curl_slist* headers = nullptr;
  // libcurl does not copy this list, so it has to stay alive until the request is done and is
  // freed last.
  for (const auto& h : options.headers) headers = curl_slist_append(headers, h.c_str());
  if (headers != nullptr) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  // An error answer such as 404 still counts as CURLE_OK here, so its code is stored; only a
  // failed transfer leaves 0.
  if (curl_easy_perform(c) == CURLE_OK) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
  curl_easy_cleanup(c);
  curl_slist_free_all(headers);
  return r;
}

Exporter::Exporter(std::map<std::string, std::string> env, const std::vector<std::string>& flags,
                   const std::vector<std::string>& launcher)
    : port_(FreePort()) {
  // try_emplace leaves an existing entry alone, which is how the caller's values win over these
  // defaults.
  env.try_emplace("PATH", e2e::SimDir() + ":/usr/bin:/bin");
  env.try_emplace("HYSMI_SIM_STATIC", "1");
  env.try_emplace("HYSMI_SIM_DEVICES", "2");
  env.try_emplace("DOCKER_HOST", "unix:///nonexistent/kestu-exporter-e2e.sock");
  std::vector<std::string> argv = launcher;
  argv.push_back(std::string(KESTU_BINARY_DIR) + "/kestu-exporter");
  argv.push_back("--web.listen-address=" + target());
  argv.insert(argv.end(), flags.begin(), flags.end());
  child_ = std::make_unique<e2e::Child>(argv, env);
}

std::vector<std::string> SeriesOf(const std::string& exposition, const std::string& family) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < exposition.size()) {
    size_t end = exposition.find('\n', at);
    if (end == std::string::npos) end = exposition.size();
    std::string line = exposition.substr(at, end - at);
    // The character after the name must match too, so "a_b" does not pick up "a_b_total", and "#"
    // lines drop out.
    if (line.starts_with(family + "{") || line.starts_with(family + " ")) lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

std::optional<std::string> LabelOf(const std::string& line, const std::string& name) {
  // The leading "{" or "," keeps a search for "pid" from matching inside "ppid".
  for (std::string key : {"{" + name + "=\"", "," + name + "=\""}) {
    size_t at = line.find(key);
    if (at == std::string::npos) continue;
    at += key.size();
    return line.substr(at, line.find('"', at) - at);
  }
  return std::nullopt;
}

std::optional<std::string> WaitForSeries(const Exporter& exporter, const std::string& family,
                                         const std::map<std::string, std::string>& labels,
                                         std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Scrapes at least once, even with a limit of zero. The limit is checked only between scrapes,
  // so a slow last one can run past it.
  do {
    for (const auto& line : SeriesOf(HttpGet(exporter.MetricsUrl()).body, family)) {
      bool all = true;
      // A label the line lacks gives none, which equals no value, so the line is passed over.
      for (const auto& [name, value] : labels) all = all && LabelOf(line, name) == value;
      if (all) return line;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

}  // namespace testsupport
