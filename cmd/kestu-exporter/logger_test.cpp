/*
 * Runs Logger with a sink that collects lines and a clock that stands still, so whole lines can be
 * compared byte for byte. SourceLog is tested through the same capture: what counts is which
 * reports and notes reach the log as lines, and in what order.
 */
#include "cmd/kestu-exporter/logger.h"

#include <gtest/gtest.h>

#include <vector>

#include "cmd/kestu-exporter/source_log.h"

namespace kestu::exporter {
namespace {

// The sink keeps `this`, so a Captured must outlive the Logger it makes and must not be moved
// meanwhile; the tests declare it first for that reason.
struct Captured {
  std::vector<std::string> lines;
  Logger Make(LogLevel level, LogFormat format) {
    // Logger holds a mutex and can be neither copied nor moved; returning the temporary directly
    // builds it in the caller's variable.
    return Logger(
        level, format, [this](const std::string& line) { lines.push_back(line); },
        [] { return "2026-01-02T03:04:05.678Z"; });
  }
};

TEST(Logger, BothFormatsEscapeWhatCouldBreakALine) {
  struct Case {
    LogFormat format;
    std::string value;
    std::string line;
  };
  const Case cases[] = {
      {LogFormat::Logfmt, "plain",
       "time=2026-01-02T03:04:05.678Z level=info msg=\"said it\" k=plain\n"},
      {LogFormat::Logfmt, "two words",
       "time=2026-01-02T03:04:05.678Z level=info msg=\"said it\" k=\"two words\"\n"},
      {LogFormat::Logfmt, "", "time=2026-01-02T03:04:05.678Z level=info msg=\"said it\" k=\"\"\n"},
      {LogFormat::Logfmt, "a=b \"q\"\nx=\\",
       "time=2026-01-02T03:04:05.678Z level=info msg=\"said it\" k=\"a=b \\\"q\\\"\\nx=\\\\\"\n"},
      {LogFormat::Logfmt, "\x1b[31mred\xff",
       "time=2026-01-02T03:04:05.678Z level=info msg=\"said it\" k=\"?[31mred?\"\n"},
      {LogFormat::Json, "a \"q\"\n\x1b",
       "{\"time\":\"2026-01-02T03:04:05.678Z\",\"level\":\"info\",\"msg\":\"said it\","
       "\"k\":\"a \\\"q\\\"\\n?\"}\n"},
  };
  for (const Case& c : cases) {
    Captured out;
    Logger log = out.Make(LogLevel::Info, c.format);
    log.Info("said it", {{"k", c.value}});
    ASSERT_EQ(out.lines.size(), 1u);
    EXPECT_EQ(out.lines[0], c.line) << c.value;
  }
}

TEST(Logger, LevelsBelowTheChosenOneAreDropped) {
  Captured out;
  // The threshold is inclusive: a logger at Warn still writes warnings.
  Logger log = out.Make(LogLevel::Warn, LogFormat::Logfmt);
  log.Debug("d");
  log.Info("i");
  log.Warn("w");
  log.Error("e");
  ASSERT_EQ(out.lines.size(), 2u);
  EXPECT_NE(out.lines[0].find("level=warn msg=w"), std::string::npos);
  EXPECT_NE(out.lines[1].find("level=error msg=e"), std::string::npos);
}

TEST(Logger, LevelAndFormatNames) {
  // Comparing an expected with a plain value is false when it holds an error, so no separate check
  // is needed.
  EXPECT_EQ(ParseLogLevel("debug"), LogLevel::Debug);
  EXPECT_EQ(ParseLogLevel("error"), LogLevel::Error);
  // Names match by exact case and in full: "warn" is the level's name, "warning" is not.
  EXPECT_FALSE(ParseLogLevel("INFO"));
  EXPECT_FALSE(ParseLogLevel("warning"));
  EXPECT_EQ(ParseLogFormat("json"), LogFormat::Json);
  EXPECT_FALSE(ParseLogFormat("text"));
}

TEST(SourceLog, OneLinePerChangeOfState) {
  Captured out;
  Logger log = out.Make(LogLevel::Info, LogFormat::Logfmt);
  SourceLog sources(log);
  sources.Report("status", true);  // up from the start: said at debug only
  sources.Report("status", true);
  // The change from up to down writes the line with its reason; the next failure has another
  // reason but adds no line, as the state is the same.
  sources.Report("status", false, "hy-smi: timed out after 5s");
  sources.Report("status", false, "hy-smi: exited with status 1");  // still down
  // State is kept per source, so ecc gets its own line while status is down. The empty reason is
  // written as err=failed.
  sources.Report("ecc", false, "");                                 // down from the start
  sources.Report("status", true);
  const std::vector<std::string> expected = {
      "time=2026-01-02T03:04:05.678Z level=warn msg=\"source failed\" source=status "
      "err=\"hy-smi: timed out after 5s\"\n",
      "time=2026-01-02T03:04:05.678Z level=warn msg=\"source failed\" source=ecc err=failed\n",
      "time=2026-01-02T03:04:05.678Z level=info msg=\"source recovered\" source=status\n",
  };
  EXPECT_EQ(out.lines, expected);
}

// A source that runs degraded on every run says so once, however often it runs.
TEST(SourceLog, EachNoteOnce) {
  Captured out;
  Logger log = out.Make(LogLevel::Info, LogFormat::Logfmt);
  SourceLog sources(log);
  for (int run = 0; run < 3; ++run) {
    // The two notes alternate, so remembering just the last note per source would give six lines
    // instead of two.
    sources.Note("docker", "asked without X");
    sources.Note("docker", "asked without Y");
  }
  const std::vector<std::string> expected = {
      "time=2026-01-02T03:04:05.678Z level=warn msg=\"source degraded\" source=docker "
      "note=\"asked without X\"\n",
      "time=2026-01-02T03:04:05.678Z level=warn msg=\"source degraded\" source=docker "
      "note=\"asked without Y\"\n",
  };
  EXPECT_EQ(out.lines, expected);
}

}  // namespace
}  // namespace kestu::exporter
