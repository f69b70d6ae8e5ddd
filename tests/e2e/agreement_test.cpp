// kestu and kestu-exporter on one simulated host: every figure both of them give is the same
// figure, read from the same tool output through the same data layer.

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "tests/e2e/harness.h"
#include "tests/support/exporter.h"
#include "utils/unit.h"

namespace e2e {
namespace {

// What kestu's device table shows of one device.
struct Shown {
  std::string name, level, busId, ecc, fan, temp, power, cap, used, total, util, mode;
};

std::map<int64_t, Shown> deviceTable(const std::vector<std::string>& screen) {
  static const RE2 first(R"(^│ (\d+) +(\S*) +(\S+) │ (\S+) +Off │ \S+ +(\S+) │ DCU:)");
  static const RE2 second(
      R"(^│ (\S+) +(\S+) +(\S+) / (\S+) │ +(\S+) / (\S+) │ (\S+) +(.+?) │ Mem:)");
  std::map<int64_t, Shown> out;
  for (size_t i = 0; i + 1 < screen.size(); ++i) {
    int64_t id = 0;
    Shown s;
    if (!RE2::PartialMatch(screen[i], first, &id, &s.name, &s.level, &s.busId, &s.ecc)) continue;
    if (!RE2::PartialMatch(screen[i + 1], second, &s.fan, &s.temp, &s.power, &s.cap, &s.used,
                           &s.total, &s.util, &s.mode))
      continue;
    out[id] = s;
  }
  return out;
}

// "name{labels}" → value of every sample of an exposition.
std::map<std::string, double> samples(const std::string& exposition) {
  // Only samples with a label block match: comment lines and bare names fall out, and so would a
  // label value holding a closing brace.
  static const RE2 sample(R"(^(\w+\{[^}]*\}) (\S+)$)");
  std::map<std::string, double> out;
  size_t start = 0;
  while (start < exposition.size()) {
    size_t end = exposition.find('\n', start);
    // A last line without a newline still counts; start then moves past the end and the loop
    // stops.
    if (end == std::string::npos) end = exposition.size();
    std::string series, value;
    if (RE2::FullMatch(exposition.substr(start, end - start), sample, &series, &value))
      out[series] = std::stod(value);
    start = end + 1;
  }
  return out;
}

// Rounds to one digit after the point: 45 with "C" gives "45.0C".
std::string oneDecimal(double v, const char* unit) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f%s", v, unit);
  return buf;
}

// The shift drops the remainder instead of rounding: 1572864 bytes, one and a half MiB, gives
// "1MiB".
std::string mib(double bytes) { return std::to_string(static_cast<int64_t>(bytes) >> 20) + "MiB"; }

int count(const std::string& path, const std::string& line) {
  std::ifstream in(path);
  int n = 0;
  for (std::string l; std::getline(in, l);) n += (l == line);
  return n;
}

// Every figure kestu shows on `fault`'s host against the exporter's scrape of the same host: the
// same figure, or N/A on the screen where the series is left out. The screen is read after a
// few refreshes that do not read the full report.
void expectAgreement(const std::string& fault) {
  SCOPED_TRACE(fault.empty() ? "no fault" : fault);
  Child job({"sleep", "3141"});
  const std::string pid = std::to_string(job.pid());
  const std::map<std::string, std::string> env{{"HYSMI_SIM_STATIC", "1"},
                                               {"HYSMI_SIM_DEVICES", "2"},
                                               {"HYSMI_SIM_PIDS", pid},
                                               {"HYSMI_SIM_FAULT", fault}};
  testsupport::Exporter exporter(env, {"--collect.processes"});
  Tmux t;
  const std::string log = t.dir().path() + "/invocations.log";
  auto kestuEnv = env;
  kestuEnv["HYSMI_SIM_LOG"] = log;
  t.Start(KestuCommand(kestuEnv), 120, 60);
  ASSERT_TRUE(t.WaitForText("sleep 3141", 20s)) << t.Text();
  // The start snapshot reads the full report; the status table then runs once a tick, and the
  // frame of the third tick stands by the time the fourth run starts.
  ASSERT_TRUE(t.WaitFor([&](const std::string&) { return count(log, "args:") >= 5; }, 20s));
  const auto screen = t.Screen();
  const auto table = deviceTable(screen);
  ASSERT_EQ(table.size(), 2u) << t.Text();

  std::map<std::string, double> got;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    got = samples(testsupport::HttpGet(exporter.MetricsUrl()).body);
    if (got.count("kestu_dcu_processes{dcu=\"0\"}") != 0) break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_FALSE(got.empty());

  for (const auto& [id, s] : table) {
    SCOPED_TRACE("device " + std::to_string(id));
    const std::string dcu = "dcu=\"" + std::to_string(id) + "\"";
    auto same = [&](const std::string& shown, const std::string& family, auto format) {
      auto it = got.find(family + "{" + dcu + "}");
      if (shown == "N/A") {
        EXPECT_EQ(it, got.end()) << family << " is exported where kestu shows N/A";
      } else if (it == got.end()) {
        ADD_FAILURE() << family << " is left out where kestu shows " << shown;
      } else {
        EXPECT_EQ(shown, format(it->second)) << family;
      }
    };
    auto withUnit = [](const char* unit) {
      return [unit](double v) { return oneDecimal(v, unit); };
    };
    same(s.temp, "kestu_dcu_temperature_celsius", withUnit("C"));
    same(s.power, "kestu_dcu_power_watts", withUnit("W"));
    same(s.cap, "kestu_dcu_power_cap_watts", withUnit("W"));
    same(s.used, "kestu_dcu_memory_used_bytes", mib);
    same(s.total, "kestu_dcu_memory_total_bytes", mib);
    same(s.util, "kestu_dcu_utilization_ratio", [](double v) { return oneDecimal(100 * v, "%"); });
    same(s.fan, "kestu_dcu_fan_ratio", [](double v) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.0f%%", 100 * v);
      return std::string(buf);
    });
    if (fault == "status=fan") {
      EXPECT_NE(s.fan, "N/A") << "the oldest status table gives the fan";
    }
    if (fault == "status=na") {
      EXPECT_NE(s.util, "N/A") << "the full report gives the use";
    }
    same(s.ecc, "kestu_dcu_ecc_enabled", [](double v) { return v == 1 ? "On" : "Off"; });
    // A labelled series: the one whose label is the text kestu shows, or none for N/A.
    auto labelled = [&](const std::string& shown, const std::string& family,
                        const std::string& label) {
      int series = 0;
      for (const auto& [key, v] : got) series += key.starts_with(family + "{" + dcu + ",");
      if (shown == "N/A") {
        EXPECT_EQ(series, 0) << family;
      } else {
        EXPECT_EQ(series, 1) << family;
        EXPECT_EQ(got.count(family + "{" + dcu + "," + label + "=\"" + shown + "\"}"), 1u)
            << family << " " << shown;
      }
    };
    labelled(s.mode, "kestu_dcu_power_mode", "mode");
    labelled(s.level, "kestu_dcu_performance_level", "level");
    bool identity = false;
    for (const auto& [series, v] : got) {
      const std::string busId = s.busId == "N/A" ? "" : s.busId;
      if (series.starts_with("kestu_dcu_info{" + dcu) &&
          series.find("bus_id=\"" + busId + "\"") != std::string::npos &&
          series.find("card_series=\"" + s.name) != std::string::npos)
        identity = true;
    }
    EXPECT_TRUE(identity) << s.name << " " << s.busId;
  }

  // The job's row on each device it uses, against its series.
  static const RE2 row(R"(^│ +(\d+) +(\d+) +(\S+) +(\S+) +\S+ )");
  int rows = 0;
  for (const auto& line : screen) {
    int64_t dcu = 0, rowPid = 0;
    std::string user, memory;
    if (!RE2::PartialMatch(line, row, &dcu, &rowPid, &user, &memory)) continue;
    if (std::to_string(rowPid) != pid) continue;
    ++rows;
    const std::string key = "{dcu=\"" + std::to_string(dcu) + "\",pid=\"" + pid + "\"}";
    ASSERT_EQ(got.count("kestu_dcu_process_memory_bytes" + key), 1u) << key;
    const auto bytes = static_cast<uint64_t>(got["kestu_dcu_process_memory_bytes" + key]);
    EXPECT_EQ(
        memory,
        (kestu::utils::MemorySize{bytes, kestu::utils::StorageCapacityUnit::Byte}.HumanReadStr(1)));
    bool sameUser = false;
    for (const auto& [series, v] : got) {
      if (series.starts_with("kestu_dcu_process_info{dcu=\"" + std::to_string(dcu) + "\",pid=\"" +
                             pid + "\"") &&
          series.find(user + "\",command=") != std::string::npos)
        sameUser = true;
    }
    EXPECT_TRUE(sameUser) << user;
  }
  EXPECT_GT(rows, 0) << t.Text();
  t.SendKeys({"q"});
  EXPECT_EQ(t.WaitForExit(), 0);
}

// The simulator's faults na, older, fan, errorline and missing select what real tools print on
// some hosts. With status=na the status table prints N/A for the use while the full report
// gives it: both programs show the full report's figure, on every refresh. With status=fan the
// status table gives the fan and no power mode.
TEST(Agreement, KestuAndTheExporterGiveTheSameFigures) {
  for (const char* fault :
       {"", "*=na", "*=older", "*=errorline", "all=missing", "status=na", "status=fan"})
    expectAgreement(fault);
}

}  // namespace
}  // namespace e2e
