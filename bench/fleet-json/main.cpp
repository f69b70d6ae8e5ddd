// Parses the answer of an instant query over HOSTS hosts (default 10,000) with PARSER
// ("nlohmann", the parser kestu-fleet uses, or "simdjson"), into the same samples, RUNS times
// (default 20). Prints the answer's size, the median and best parse time, and the peak resident
// memory the parsing added to what holding the answer text took.
//
// Two answers: "host", one series per host (an aggregate, as every fleet query gives), and
// "device", one per device of 8 per host (the largest a refresh could ask for).
//
// usage: fleet_json PARSER [HOSTS] [RUNS]

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cmd/kestu-fleet/answer.h"

#if KESTU_HAVE_SIMDJSON
#include <simdjson.h>
#endif

namespace {

using kestu::fleet::Answer;
using kestu::fleet::Sample;

std::string Body(int hosts, int devices) {
  std::string body = R"({"status":"success","data":{"resultType":"vector","result":[)";
  for (int h = 0; h < hosts; ++h) {
    for (int d = 0; d < devices; ++d) {
      if (h || d) body += ',';
      body += R"({"metric":{"instance":"dcu-node-)" + std::to_string(h) +
              R"(.cluster.example:9448","job":"kestu")";
      if (devices > 1) body += R"(,"dcu":")" + std::to_string(d) + '"';
      body += R"(},"value":[1798174445.123,")" + std::to_string((h * 7 + d) % 100) + R"(.5"]})";
    }
  }
  return body + "]}}";
}

long PeakKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

#if KESTU_HAVE_SIMDJSON
// The same samples as ParseAnswer gives, read with simdjson's on-demand parser.
Answer SimdParse(simdjson::ondemand::parser& parser, const simdjson::padded_string& body) {
  Answer a;
  auto doc = parser.iterate(body);
  for (auto series : doc["data"]["result"].get_array()) {
    Sample s;
    for (auto field : series["metric"].get_object()) {
      std::string_view key = field.unescaped_key().value();
      std::string_view value = field.value().get_string().value();
      s.labels.emplace_back(std::string(key), std::string(value));
    }
    auto pair = series["value"].get_array();
    auto it = pair.begin();
    ++it;
    std::string_view text = (*it).get_string().value();
    s.value = std::strtod(std::string(text).c_str(), nullptr);
    a.samples.push_back(std::move(s));
  }
  return a;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fleet_json nlohmann|simdjson [HOSTS] [RUNS]\n");
    return 2;
  }
  const std::string parser = argv[1];
  const int hosts = argc > 2 ? std::atoi(argv[2]) : 10000;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 20;
  for (int devices : {1, 8}) {
    const std::string text = Body(hosts, devices);
    const long before = PeakKiB();
    std::vector<double> ms;
    size_t samples = 0;
#if KESTU_HAVE_SIMDJSON
    simdjson::ondemand::parser simd;
    const simdjson::padded_string padded(text);
#endif
    for (int r = 0; r < runs; ++r) {
      const auto start = std::chrono::steady_clock::now();
      if (parser == "nlohmann") {
        auto a = kestu::fleet::ParseAnswer(text, {.max_bytes = text.size(), .max_series = 1000000});
        samples = a ? a->samples.size() : 0;
#if KESTU_HAVE_SIMDJSON
      } else if (parser == "simdjson") {
        samples = SimdParse(simd, padded).samples.size();
#endif
      } else {
        std::fprintf(stderr, "fleet_json: no parser %s in this build\n", parser.c_str());
        return 2;
      }
      ms.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count());
    }
    std::ranges::sort(ms);
    std::printf(
        "%-9s %-6s %6d hosts %7zu series %6.2f MiB  median %7.2f ms  best %7.2f ms  peak +%.1f "
        "MiB\n",
        parser.c_str(), devices == 1 ? "host" : "device", hosts, samples,
        static_cast<double>(text.size()) / (1 << 20), ms[ms.size() / 2], ms.front(),
        static_cast<double>(PeakKiB() - before) / 1024);
  }
  return 0;
}
