// The scrape's wall time against the tool runs it waits for, measured side by side so that the
// machine's load, which swings from second to second, weighs on both alike. Each round, after a
// pause (so the exporter shares no earlier collection), the given tool commands are started at
// once, as the exporter starts them, and the slowest run is timed from its start to its exit;
// then one scrape is timed on a kept-alive connection, as Prometheus scrapes. With several
// exporters, they take turns, each scraped once a pause. It prints, per exporter, the rounds, the
// median scrape and slowest run in milliseconds, and the median of the rounds' ratios.
//
//   scrape-vs-tools ROUNDS PAUSE_MS URL [URL ...] -- 'tool args' ['tool args' ...]

#include <curl/curl.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::size_t Discard(char*, std::size_t size, std::size_t n, void*) { return size * n; }

std::vector<std::string> Words(const std::string& command) {
  std::istringstream in(command);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Starts every command at once and returns the longest run, in seconds, or -1 when one could
// not start or failed.
double SlowestRun(const std::vector<std::vector<std::string>>& commands) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::thread> runs;
  runs.reserve(commands.size());
  std::vector<double> seconds(commands.size(), -1);
  for (std::size_t i = 0; i < commands.size(); ++i) {
    runs.emplace_back([&, i] {
      std::vector<char*> argv;
      for (const auto& w : commands[i]) argv.push_back(const_cast<char*>(w.c_str()));
      argv.push_back(nullptr);
      auto start = Clock::now();
      pid_t pid = 0;
      if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return;
      int status = 0;
      waitpid(pid, &status, 0);
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        seconds[i] = std::chrono::duration<double>(Clock::now() - start).count();
    });
  }
  for (auto& t : runs) t.join();
  posix_spawn_file_actions_destroy(&actions);
  if (std::ranges::any_of(seconds, [](double s) { return s < 0; })) return -1;
  return *std::ranges::max_element(seconds);
}

double Median(std::vector<double> v) {
  std::ranges::sort(v);
  return v.empty() ? 0 : v[(v.size() - 1) / 2];
}

struct Series {
  std::string url;
  CURL* curl = nullptr;
  std::vector<double> tools, scrapes, ratios;
};

// One round for one exporter: the tools' runs, then its scrape.
void Round(Series& s, const std::vector<std::vector<std::string>>& commands) {
  double slowest = SlowestRun(commands);
  // The host settles after the runs (their exits, their reaping) before the scrape starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto start = Clock::now();
  long status = 0;
  if (curl_easy_perform(s.curl) == CURLE_OK)
    curl_easy_getinfo(s.curl, CURLINFO_RESPONSE_CODE, &status);
  double scrape = std::chrono::duration<double>(Clock::now() - start).count();
  if (slowest <= 0 || status != 200) return;
  s.tools.push_back(slowest);
  s.scrapes.push_back(scrape);
  s.ratios.push_back(scrape / slowest);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto split = std::ranges::find(args, "--");
  if (args.size() < 5 || split == args.end() || split - args.begin() < 3 ||
      split + 1 == args.end()) {
    std::fprintf(stderr, "usage: %s ROUNDS PAUSE_MS URL [URL ...] -- 'tool args' [...]\n", argv[0]);
    return 2;
  }
  const int rounds = std::stoi(args[0]);
  const auto pause = std::chrono::milliseconds(std::stoi(args[1]));
  std::vector<Series> series;
  for (auto it = args.begin() + 2; it != split; ++it) {
    Series one;
    one.url = *it;
    series.push_back(std::move(one));
  }
  std::vector<std::vector<std::string>> commands;
  for (auto it = split + 1; it != args.end(); ++it) commands.push_back(Words(*it));

  curl_global_init(CURL_GLOBAL_DEFAULT);
  for (auto& s : series) {
    s.curl = curl_easy_init();
    curl_easy_setopt(s.curl, CURLOPT_URL, s.url.c_str());
    curl_easy_setopt(s.curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(s.curl, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(s.curl, CURLOPT_WRITEFUNCTION, Discard);
    curl_easy_perform(s.curl);  // the connection, kept alive from here on
  }
  // The exporters take turns, so each is scraped once a pause.
  for (int r = 0; r < rounds; ++r) {
    for (auto& s : series) {
      std::this_thread::sleep_for(pause / static_cast<long>(series.size()));
      Round(s, commands);
    }
  }
  int failed = 0;
  for (auto& s : series) {
    curl_easy_cleanup(s.curl);
    if (s.ratios.empty()) {
      std::fprintf(stderr, "scrape-vs-tools: no round succeeded for %s\n", s.url.c_str());
      failed = 1;
      continue;
    }
    std::printf("%s %zu %.3f %.3f %.3f\n", s.url.c_str(), s.ratios.size(), Median(s.scrapes) * 1000,
                Median(s.tools) * 1000, Median(s.ratios));
  }
  return failed;
}
