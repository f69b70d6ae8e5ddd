// A load client for an HTTP metrics endpoint on loopback: N clients scrape one URL back to back
// for a fixed time, three in four on a kept-alive connection, one in four on a new connection
// each time. It counts answers by status, keeps every distinct 200 body for a later format
// check, and prints latencies. Given texts after BODYDIR, it also counts the 200 bodies that
// lack any of them (an exporter's line for each of its sources, say).
//
//   web-load --free-port                 a free loopback port, for the server to listen on
//   web-load --wait URL SECONDS          until URL answers 200 (exit 1 if it never does)
//   web-load URL CLIENTS SECONDS BODYDIR [TEXT...]
//                                        the load; exit 1 on any failure other than a 503, or
//                                        on a 200 body without one of the TEXTs

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Beyond this many distinct bodies the rest are counted but not kept.
constexpr std::size_t kMaxBodies = 2000;

int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return -1;
  close(fd);
  return ntohs(addr.sin_port);
}

std::size_t Append(char* data, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

CURL* NewHandle(const std::string& url, std::string* body) {
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, body);
  return curl;
}

int Wait(const std::string& url, int seconds) {
  std::string body;
  CURL* curl = NewHandle(url, &body);
  auto deadline = Clock::now() + std::chrono::seconds(seconds);
  long status = 0;
  while (Clock::now() < deadline) {
    body.clear();
    if (curl_easy_perform(curl) == CURLE_OK) {
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
      if (status == 200) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  curl_easy_cleanup(curl);
  return status == 200 ? 0 : 1;
}

struct Results {
  std::mutex mutex;
  std::map<long, long> byStatus;  // 0: the transfer failed
  std::map<std::string, long> failures;
  std::set<std::string> bodies;
  long bodiesDropped = 0;
  long malformed = 0;
  long lacking = 0;          // 200 bodies without one of the required texts
  std::string firstLacking;  // the first required text found missing
  long connections = 0;
  std::vector<double> latencies;  // seconds, of the 200s
};

// A metrics body at least ends its last line and starts with a comment or a sample.
bool LooksLikeExposition(const std::string& body) {
  return !body.empty() && body.back() == '\n' && (body[0] == '#' || std::isalpha(body[0]));
}

// A client that reconnects for every scrape exercises what a kept-alive one never does: the
// server's accepting, and the start and end of a connection's thread.
void Scrape(const std::string& url, Clock::time_point end, bool reconnect,
            const std::vector<std::string>& required, Results& results) {
  std::string body;
  CURL* curl = NewHandle(url, &body);
  if (reconnect) curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  while (Clock::now() < end) {
    body.clear();
    auto start = Clock::now();
    CURLcode code = curl_easy_perform(curl);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    long status = 0;
    long connects = 0;
    if (code == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &connects);
    std::lock_guard lock(results.mutex);
    results.connections += connects;
    ++results.byStatus[status];
    if (code != CURLE_OK) ++results.failures[curl_easy_strerror(code)];
    if (status != 200) continue;
    results.latencies.push_back(seconds);
    if (!LooksLikeExposition(body)) ++results.malformed;
    auto missing = std::ranges::find_if(
        required, [&body](const std::string& text) { return !body.contains(text); });
    if (missing != required.end()) {
      if (results.lacking++ == 0) results.firstLacking = *missing;
    }
    if (results.bodies.size() < kMaxBodies)
      results.bodies.insert(body);
    else if (!results.bodies.contains(body))
      ++results.bodiesDropped;
  }
  curl_easy_cleanup(curl);
}

double Quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1))];
}

int Load(const std::string& url, int clients, int seconds, const std::string& bodyDir,
         const std::vector<std::string>& required) {
  Results results;
  auto end = Clock::now() + std::chrono::seconds(seconds);
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i)
    threads.emplace_back([&, i] { Scrape(url, end, i % 4 == 0, required, results); });
  for (auto& t : threads) t.join();

  long total = 0, bad = 0;
  for (auto [status, count] : results.byStatus) {
    total += count;
    if (status != 200 && status != 503) bad += count;
    std::printf("web-load: status %ld: %ld\n", status, count);
  }
  for (const auto& [why, count] : results.failures)
    std::printf("web-load: failed transfers (%s): %ld\n", why.c_str(), count);
  std::printf("web-load: %ld scrapes in %d s by %d clients, %.0f a second, %ld connections\n",
              total, seconds, clients, static_cast<double>(total) / seconds, results.connections);
  std::printf("web-load: 200 latency median %.1f ms, 99th percentile %.1f ms, max %.1f ms\n",
              1e3 * Quantile(results.latencies, 0.5), 1e3 * Quantile(results.latencies, 0.99),
              1e3 * Quantile(results.latencies, 1.0));
  std::printf("web-load: %zu distinct bodies kept (%ld not kept), %ld malformed\n",
              results.bodies.size(), results.bodiesDropped, results.malformed);
  if (!required.empty())
    std::printf("web-load: %ld bodies lack a required text%s%s\n", results.lacking,
                results.lacking > 0 ? ", the first lacked " : "", results.firstLacking.c_str());
  int n = 0;
  for (const std::string& body : results.bodies)
    std::ofstream(bodyDir + "/body-" + std::to_string(n++) + ".prom") << body;
  return bad == 0 && results.malformed == 0 && results.lacking == 0 && results.byStatus[200] > 0
             ? 0
             : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  if (args.size() == 1 && args[0] == "--free-port") {
    int port = FreePort();
    if (port < 0) return 1;
    std::printf("%d\n", port);
    return 0;
  }
  if (args.size() == 3 && args[0] == "--wait") return Wait(args[1], std::stoi(args[2]));
  if (args.size() >= 4)
    return Load(args[0], std::stoi(args[1]), std::stoi(args[2]), args[3],
                std::vector<std::string>(args.begin() + 4, args.end()));
  std::fprintf(stderr,
               "usage: web-load --free-port | --wait URL SECONDS | URL CLIENTS SECONDS BODYDIR "
               "[TEXT...]\n");
  return 2;
}
