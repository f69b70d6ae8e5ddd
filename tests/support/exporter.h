#pragma once

// kestu-exporter as the end-to-end tests run it: on a free loopback port with the simulated
// device tool, and an HTTP client to scrape it.

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace testsupport {

// A loopback port nobody listens on right now: bound to port 0, read back, released.
int FreePort();

// A socket listening on a free loopback port, its descriptor the caller's to close. Without
// close-on-exec when `inheritable`, for a child that is handed it.
struct LoopbackListener {
  int fd = -1;
  int port = 0;
};
LoopbackListener ListenOnLoopback(int backlog, bool inheritable = false);

struct HttpReply {
  long status = 0;  // 0: no HTTP answer at all
  std::string body;
  std::string headers;
};

struct HttpOptions {
  std::string user_password;         // "user:password" for basic auth; empty: none
  std::string ca_file;               // the CA that signed an https server's certificate
  std::vector<std::string> headers;  // more request headers, "Name: value"
};

// One GET with a time-out of 5 seconds.
HttpReply HttpGet(const std::string& url, const HttpOptions& options = {});

// kestu-exporter on a loopback port of its own, killed at the end of its scope. By default it
// finds the simulator first on PATH, simulates two devices with fixed figures and reaches no
// Docker Engine; `env` overrides any of that (PATH, HYSMI_SIM_*, DOCKER_HOST) and adds more.
// `launcher`, when given, is the command that runs the exporter's command line.
class Exporter {
 public:
  explicit Exporter(std::map<std::string, std::string> env = {},
                    const std::vector<std::string>& flags = {},
                    const std::vector<std::string>& launcher = {});

  int port() const { return port_; }
  int pid() const { return child_->pid(); }
  std::string target() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string MetricsUrl() const { return "http://" + target() + "/metrics"; }

 private:
  int port_;
  std::unique_ptr<e2e::Child> child_;
};

// The series lines of `family` in an exposition ("name{...} value"), in their order.
std::vector<std::string> SeriesOf(const std::string& exposition, const std::string& family);

// The value of label `name` in one series line, or none when the line has no such label.
std::optional<std::string> LabelOf(const std::string& line, const std::string& name);

// Scrapes until a series of `family` whose labels include every pair of `labels` appears, or
// `limit` passes; the series line, or none.
std::optional<std::string> WaitForSeries(const Exporter& exporter, const std::string& family,
                                         const std::map<std::string, std::string>& labels,
                                         std::chrono::seconds limit);

}  // namespace testsupport
