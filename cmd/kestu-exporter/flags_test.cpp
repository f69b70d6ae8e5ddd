/*
 * Feeds ParseFlags argument vectors, without the program name, and checks the Flags that come back
 * or the message of the refusal. The tests go from an empty command line through accepted
 * spellings and repeats to a table of refusals, and end with ParseDuration called directly.
 * Results are asserted before they are dereferenced, because reading the value of a failed
 * std::expected is undefined.
 */
#include "cmd/kestu-exporter/flags.h"

#include <gtest/gtest.h>

namespace kestu::exporter {
namespace {

using namespace std::chrono_literals;

TEST(Flags, DefaultsWithoutArguments) {
  auto f = ParseFlags({});
  // The streamed error() is evaluated only when the assertion fails, which is when the expected
  // holds an error.
  ASSERT_TRUE(f) << f.error();
  // The port is spelled out rather than taken from kDefaultListenAddress, so a change of that
  // constant fails here.
  EXPECT_EQ(f->listenAddresses, std::vector<std::string>{":9448"});
  EXPECT_FALSE(f->systemdSocket);
  EXPECT_FALSE(f->disableExporterMetrics);
  EXPECT_EQ(f->logLevel, LogLevel::Info);
  EXPECT_EQ(f->logFormat, LogFormat::Logfmt);
  EXPECT_EQ(f->telemetryPath, "/metrics");
  EXPECT_EQ(f->webConfigFile, "");
  EXPECT_EQ(f->maxRequests, 40u);
  EXPECT_FALSE(f->collectProcesses);
  EXPECT_FALSE(f->collectJobs);
  EXPECT_EQ(f->collectTimeout, 5s);
  EXPECT_EQ(f->processesMax, 0u);
}

TEST(Flags, BothValueFormsAndBooleans) {
  // "--name value" pairs sit between "--name=value" ones, so a flag that took one argument too
  // many or too few would upset its neighbours.
  auto f = ParseFlags({"--web.listen-address=127.0.0.1:0", "--web.telemetry-path", "/m",
                       "--web.max-requests=3", "--collect.processes", "--collect.timeout=1.5s",
                       "--web.config.file", "web.yml"});
  ASSERT_TRUE(f) << f.error();
  EXPECT_EQ(f->listenAddresses, std::vector<std::string>{"127.0.0.1:0"});
  EXPECT_EQ(f->telemetryPath, "/m");
  EXPECT_EQ(f->maxRequests, 3u);
  EXPECT_TRUE(f->collectProcesses);
  EXPECT_EQ(f->collectTimeout, 1500ms);
  EXPECT_EQ(f->webConfigFile, "web.yml");

  // 0 is the default as well, so the second pair shows that an explicit 0 is accepted, not that it
  // is stored.
  for (const auto& [arg, want] : {std::pair{"--collect.processes.max=500", 500u},
                                  std::pair{"--collect.processes.max=0", 0u}}) {
    auto capped = ParseFlags({arg});
    ASSERT_TRUE(capped) << capped.error();
    EXPECT_EQ(capped->processesMax, want) << arg;
  }

  // The later of two opposite booleans wins: on, then off, ends as off.
  auto off = ParseFlags({"--collect.processes", "--no-collect.processes"});
  ASSERT_TRUE(off) << off.error();
  EXPECT_FALSE(off->collectProcesses);
  // A positive boolean also takes "=true"; the table of refusals holds "=yes" and a value on a
  // "--no-" form.
  auto explicitly = ParseFlags({"--collect.processes=true", "--version"});
  ASSERT_TRUE(explicitly) << explicitly.error();
  EXPECT_TRUE(explicitly->collectProcesses);
  EXPECT_TRUE(explicitly->version);
  auto jobs = ParseFlags({"--collect.jobs"});
  ASSERT_TRUE(jobs) << jobs.error();
  EXPECT_TRUE(jobs->collectJobs);
  EXPECT_FALSE(jobs->collectProcesses) << "the job series come without the process series";
}

TEST(Flags, SourcesOffAndTheToolsPath) {
  // "status" is turned off and then on again, which takes it out of the set and leaves docker and
  // ecc.
  auto f = ParseFlags({"--no-collect.ecc", "--no-collect.docker", "--no-collect.status",
                       "--collect.status", "--hy-smi.path", "/opt/dcu/bin/hy-smi"});
  ASSERT_TRUE(f) << f.error();
  EXPECT_EQ(f->sourcesOff, (std::set<std::string>{"docker", "ecc"})) << "the last word wins";
  EXPECT_EQ(f->toolPath, "/opt/dcu/bin/hy-smi");
  // Walks the same array the header publishes, so a name added there without parser support fails
  // here. "all" is stored as itself, not expanded into the other names.
  for (const char* source : kSourceNames) {
    auto off = ParseFlags({std::string("--no-collect.") + source});
    ASSERT_TRUE(off) << off.error();
    EXPECT_EQ(off->sourcesOff, std::set<std::string>{source});
  }
  auto none = ParseFlags({});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->sourcesOff.empty());
  EXPECT_EQ(none->toolPath, "");
}

TEST(Flags, RepeatedAddressesLimitsLoggingAndShortHelp) {
  // Gives the repeated address once in each value form; both must be kept, in the order given.
  auto f = ParseFlags({"--web.listen-address=127.0.0.1:1", "--web.listen-address", "[::1]:2",
                       "--web.max-requests=0", "--web.disable-exporter-metrics",
                       "--log.level=debug", "--log.format=json", "-h"});
  ASSERT_TRUE(f) << f.error();
  // Given addresses replace the default rather than join it.
  EXPECT_EQ(f->listenAddresses, (std::vector<std::string>{"127.0.0.1:1", "[::1]:2"}));
  EXPECT_EQ(f->maxRequests, 0u);
  EXPECT_FALSE(f->systemdSocket);
  EXPECT_TRUE(f->disableExporterMetrics);
  // Parsed on its own because --web.systemd-socket is refused next to the --web.listen-address
  // flags above.
  auto passed = ParseFlags({"--web.systemd-socket"});
  ASSERT_TRUE(passed) << passed.error();
  EXPECT_TRUE(passed->systemdSocket);
  EXPECT_EQ(f->logLevel, LogLevel::Debug);
  EXPECT_EQ(f->logFormat, LogFormat::Json);
  EXPECT_TRUE(f->help);
}

// Every refusal names the flag (or the argument) it refuses, on one line.
TEST(Flags, BadFlagsAndValuesNameTheFlag) {
  // `named` is a part the message must contain, not the whole message, so the rest of the wording
  // can change freely.
  struct Case {
    std::vector<std::string> args;
    std::string named;
  };
  // Some rows pin less obvious rules. "--web.listen" shows that a prefix is no abbreviation,
  // "--collect.timeout=5" that a duration needs its unit, and "/" that the telemetry path cannot
  // be the root. The escape byte in "--bad\x1b[31m" must come back as "?", so a message cannot
  // colour the terminal. The address and the systemd socket are given in both orders, since the
  // conflict must be found whichever comes first.
  const Case cases[] = {
      {{"--web.listen"}, "--web.listen"},
      {{"-x"}, "\"-x\""},
      {{"--log.level=verbose"}, "--log.level"},
      {{"--log.format=text"}, "--log.format"},
      {{"stray"}, "\"stray\""},
      {{"--"}, "\"--\""},
      {{"--web.max-requests=-4"}, "--web.max-requests"},
      {{"--web.max-requests=12x"}, "--web.max-requests"},
      {{"--web.max-requests"}, "--web.max-requests needs a value"},
      {{"--collect.processes.max=-1"}, "--collect.processes.max"},
      {{"--collect.processes.max=many"}, "--collect.processes.max"},
      {{"--collect.timeout=5"}, "--collect.timeout"},
      {{"--collect.timeout=0s"}, "--collect.timeout"},
      {{"--collect.timeout=-1s"}, "--collect.timeout"},
      {{"--collect.timeout=fast"}, "--collect.timeout"},
      {{"--collect.processes=yes"}, "--collect.processes"},
      {{"--no-collect.processes=true"}, "--no-collect.processes"},
      {{"--no-web.config.file"}, "--no-web.config.file"},
      {{"--web.telemetry-path=metrics"}, "--web.telemetry-path"},
      {{"--web.telemetry-path=/"}, "--web.telemetry-path"},
      {{"--web.telemetry-path=/m\"><script>"}, "--web.telemetry-path"},
      {{"--web.listen-address=9448"}, "--web.listen-address"},
      {{"--bad\x1b[31m"}, "--bad?[31m"},
      // Regression: the address was dropped without a word when both were given.
      {{"--web.listen-address=:1", "--web.systemd-socket"}, "--web.listen-address cannot be given"},
      {{"--web.systemd-socket", "--web.listen-address", ":1"}, "with --web.systemd-socket"},
      {{"--no-collect.gpu"}, "--no-collect.gpu"},
      {{"--no-collect.ecc=false"}, "--no-collect.ecc"},
      {{"--hy-smi.path="}, "--hy-smi.path"},
  };
  for (const auto& c : cases) {
    auto f = ParseFlags(c.args);
    // Stops before error() is read, which is undefined on an expected that holds a value.
    ASSERT_FALSE(f) << c.args[0];
    EXPECT_NE(f.error().find(c.named), std::string::npos) << f.error();
    EXPECT_EQ(f.error().find('\n'), std::string::npos) << f.error();
  }
}

TEST(Flags, Durations) {
  const std::pair<const char*, std::chrono::milliseconds> good[] = {
      {"5s", 5s}, {"500ms", 500ms}, {"1m", 60s}, {"0.25s", 250ms}, {"1h", 1h}};
  for (const auto& [text, want] : good) {
    auto d = ParseDuration(text);
    ASSERT_TRUE(d) << text;
    EXPECT_EQ(*d, want) << text;
  }
  // "0.1ms" is finer than the millisecond precision and "25h" is too long, though "1h" passes.
  // "nans" and "infs" are "nan" and "inf" with the unit s, which strtod-style parsing would take
  // as numbers; 1e400 is beyond the range of a double.
  for (const char* bad : {"", "s", "5", "5 s", "0.1ms", "25h", "nans", "infs", "1e400s"})
    EXPECT_FALSE(ParseDuration(bad)) << bad;
}

}  // namespace
}  // namespace kestu::exporter
