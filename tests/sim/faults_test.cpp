// The simulator's fault modes: what a caller of the tool sees for each of them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/sim/patterns.h"
#include "tests/sim/sim_run.h"

namespace simtest {
namespace {

using ::testing::HasSubstr;

// Runs the simulated tool with a fault setting and checks what its caller gets back: exit status,
// output, error text, elapsed time or ending signal. withFault passes the setting in
// HYSMI_SIM_FAULT, with a time limit and the signal for a run that exceeds it; tests that need a
// seed, frozen values or merged streams call RunSim directly. A setting is a comma-separated list
// of source=mode entries, where some modes take a value after a colon.
Result withFault(std::vector<std::string> args, const std::string& fault, int timeoutMs = 10000,
                 int killSignal = SIGKILL) {
  return RunSim({.args = std::move(args),
                 .env = {{"HYSMI_SIM_FAULT", fault}},
                 .timeoutMs = timeoutMs,
                 .killSignal = killSignal});
}

// Goes character by character: the lead byte tells how many continuation bytes follow, and each of
// those must begin with the bits 10. The pair 0xc2 0x9b passes as one character, while a lone 0x9b
// fits no lead pattern and fails.
bool validUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t extra = c < 0x80           ? 0
                   : (c >> 5) == 0x6  ? 1
                   : (c >> 4) == 0xe  ? 2
                   : (c >> 3) == 0x1e ? 3
                                      : 9;
    // A character cut off by the end of the string fails here, before s[i + k] is read: for a lone
    // 0xc2 the test is 0 + 1 >= 1.
    if (extra == 9 || i + extra >= s.size() + (extra == 0)) return false;
    for (size_t k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2) return false;
    }
    i += extra + 1;
  }
  return true;
}

TEST(SimFaultExit, PrintsSomethingThenFailsWithTheCode) {
  struct Case {
    std::vector<std::string> args;
    std::string fault;
    int status;
  };
  // Without a code the exit status is 1. In the last case the plain status call has no entry of
  // its own, so the ecc delay does not apply and the wildcard gives 255.
  for (const Case& c : std::vector<Case>{{{"-a"}, "all=exit", 1},
                                         {{"--showpids"}, "pids=exit:3", 3},
                                         {{"--version"}, "*=exit:7", 7},
                                         {{}, "ecc=delay:1,*=exit:255", 255}}) {
    Result r = withFault(c.args, c.fault);
    EXPECT_EQ(r.exitStatus, c.status) << c.fault;
    EXPECT_FALSE(r.out.empty()) << c.fault;
    EXPECT_THAT(r.err, HasSubstr("simulated failure")) << c.fault;
  }
}

TEST(SimFaults, OwnEntryWinsOverTheWildcard) {
  const std::string faults = "*=exit:5,ecc=delay:1";
  EXPECT_EQ(withFault({"--showecc"}, faults).exitStatus, 0);
  EXPECT_EQ(withFault({"--showmeminfo", "vram"}, faults).exitStatus, 5);
  // The version entry belongs to --version; the driver version call is a separate source and still
  // succeeds.
  EXPECT_EQ(withFault({"--showdriverversion"}, "version=exit").exitStatus, 0);
}

TEST(SimFaultGarbage, HostileBytesAndStatusZero) {
  Result r = RunSim({.args = {"-a"},
                     .env = {{"HYSMI_SIM_FAULT", "all=garbage"}, {"HYSMI_SIM_SEED", "42"}},
                     .merge = true});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_GE(r.out.size(), 2048u);
  // Searched as a char, because a literal "\0" would be read as an empty string and found at once.
  EXPECT_NE(r.out.find('\0'), std::string::npos);
  EXPECT_NE(r.out.find('\x1b'), std::string::npos);
  EXPECT_NE(r.out.find('\r'), std::string::npos);
  EXPECT_FALSE(validUtf8(r.out));
}

TEST(SimFaultGarbage, SeedRepeatsTheBytes) {
  auto garbage = [](const char* seed) {
    return RunSim({.args = {"--showpids"},
                   .env = {{"HYSMI_SIM_FAULT", "pids=garbage"}, {"HYSMI_SIM_SEED", seed}}})
        .out;
  };
  EXPECT_EQ(garbage("7"), garbage("7"));
  EXPECT_NE(garbage("7"), garbage("8"));
}

TEST(SimFaultHuge, PadsToTheSizeAndStaysReadable) {
  Result status = withFault({}, "status=huge");
  EXPECT_EQ(status.exitStatus, 0);
  EXPECT_EQ(status.out.size(), 10u * 1024 * 1024);
  // The padding must hold at least one line of a million bytes, not just many short lines, while
  // device 0's row still starts a line of its own.
  size_t longest = 0;
  for (const std::string& line : Lines(status.out)) longest = std::max(longest, line.size());
  EXPECT_GE(longest, 1000000u);
  EXPECT_THAT(status.out, HasSubstr("\n0 "));

  // Three consecutive sizes show that the output is filled to the exact byte, not to a multiple of
  // some padding unit.
  for (size_t bytes : {100000u, 100001u, 100002u}) {
    Result pids = withFault({"--showpids"}, "pids=huge:" + std::to_string(bytes));
    EXPECT_EQ(pids.out.size(), bytes);
    EXPECT_THAT(pids.out, HasSubstr("PCI BUS: "));
  }

  // One line, however long, so the version still matches its whole-output pattern.
  Result version = withFault({"--version"}, "version=huge:300000");
  EXPECT_EQ(version.out.size(), 300000u);
  EXPECT_TRUE(RE2::PartialMatch(version.out.substr(0, version.out.size() - 1), *Compile(kVersion)));
}

TEST(SimFaultDelay, AnswersLate) {
  Result own = withFault({"--showecc"}, "ecc=delay:300");
  EXPECT_EQ(own.exitStatus, 0);
  // Only lower bounds on time are checked, so a slow machine cannot fail this test.
  EXPECT_GE(own.seconds, 0.3);
  EXPECT_THAT(own.out, HasSubstr("HCU[0]"));

  Result every = RunSim({.args = {"--version"}, .env = {{"HYSMI_SIM_DELAY_MS", "200"}}});
  EXPECT_EQ(every.exitStatus, 0);
  EXPECT_GE(every.seconds, 0.2);
}

TEST(SimFaultHang, EndsOnlyWhenKilled) {
  // Ending by SIGTERM as well as SIGKILL shows that the hanging tool does not catch the milder
  // signal.
  for (int sig : {SIGTERM, SIGKILL}) {
    Result r = withFault({"-a"}, "all=hang", 300, sig);
    EXPECT_TRUE(r.timedOut) << sig;
    EXPECT_EQ(r.signal, sig);
    EXPECT_LT(r.seconds, 5.0);
  }
}

TEST(SimFaultEscape, ScreenTextsCarryEscapesWithoutBreakingTheTable) {
  Result status =
      RunSim({.env = {{"HYSMI_SIM_FAULT", "status=escape"}, {"HYSMI_SIM_STATIC", "1"}}});
  ASSERT_EQ(status.exitStatus, 0);
  EXPECT_THAT(status.out, HasSubstr("\x1b[2J"));
  EXPECT_THAT(status.out, HasSubstr("\xc2\x9b"));
  EXPECT_THAT(status.out, HasSubstr("Low Power\x1b"));
  EXPECT_THAT(status.out, HasSubstr("\x9b "));
  std::vector<size_t> widths;
  // Counts the space-separated fields of each table line, after closing the gap in "Low Power" so
  // that it counts as one. The header and four device rows must each give 10, which also shows
  // that the escapes add neither a column nor a line.
  for (const std::string& line : Lines(status.out)) {
    if (line.starts_with("=")) continue;
    std::string joined = line;
    size_t lp = joined.find("Low Power");
    if (lp != std::string::npos) joined.replace(lp, 9, "LowPower");
    size_t n = 0;
    for (size_t i = 0; i < joined.size(); ++i)
      n += joined[i] != ' ' && (i == 0 || joined[i - 1] == ' ');
    widths.push_back(n);
  }
  EXPECT_EQ(widths, std::vector<size_t>(5, 10));

  Result report = withFault({"-a"}, "all=escape");
  EXPECT_THAT(report.out, HasSubstr("Card Series: HX64_SIM accelerator\x1b"));

  // The escape must end up inside the captured version, so a reader that trusts the pattern alone
  // receives it too.
  std::string driver;
  Result versions = withFault({"--showdriverversion"}, "*=escape");
  EXPECT_TRUE(RE2::PartialMatch(versions.out, *Compile(kDriverVersion), &driver));
  EXPECT_THAT(driver, HasSubstr("\x1b[2J"));

  Result ecc = withFault({"--showecc"}, "ecc=escape");
  EXPECT_TRUE(RE2::PartialMatch(ecc.out, *Compile(kEccOn)));
}

TEST(SimFaults, InvalidSettingsAreRejected) {
  // Exit codes 0 and 256 lie just outside the accepted 1 to 255. The status entries are rejected
  // although the call is -a, so the whole setting is checked whichever source is asked for.
  for (const char* setting :
       {"all=boom", "nothing=exit", "exit", "all=exit:0", "all=exit:256", "all=exit:x",
        "all=hang:3", "all=delay", "all=huge:-1", "all=exit,", "status=na:1", "all=older:2",
        "status=errorline:1", "all=missing:1"}) {
    Result r = withFault({"-a"}, setting);
    EXPECT_EQ(r.exitStatus, 2) << setting;
    EXPECT_THAT(r.err, HasSubstr("HYSMI_SIM_FAULT")) << setting;
  }
}

}  // namespace
}  // namespace simtest
