#include <benchmark/benchmark.h>

#include <string>

#include "lib/style/style.h"

namespace style = kestu::style;

namespace {

// A 180-column screen line: box characters, plain text and a bar of separately coloured cells.
std::string ColouredLine() {
  std::string line = "\u2502 0    BW200    auto-performance \u2502 0000:9f:00.0  Off \u2502";
  while (style::Width(line) < 120) line += ' ';
  for (int i = 0; style::Width(line) < 173; ++i) {
    line += "\x1b[38;2;" + std::to_string(i * 4) + ";0;255m\u2588";
  }
  line += "\x1b[0m  55% \u2502";
  return line;
}

void BM_WidthColouredLine(benchmark::State& state) {
  const std::string line = ColouredLine();
  for (auto _ : state) benchmark::DoNotOptimize(style::Width(line));
  state.counters["columns"] = style::Width(line);
}
BENCHMARK(BM_WidthColouredLine);

}  // namespace
BENCHMARK_MAIN();
