// A source that fails leaves its figures unknown on the screen: N/A in their cells, never 0.0C,
// 0.0W, a blank mode or an ECC "Off" the tool did not say. Where the full report gives a figure
// too, its figure stands in for a failed status table's, on every refresh.

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

constexpr int kWidth = 120;

TEST(UnknownFigures, AFailedSourceReadsNA) {
  struct Case {
    std::string fault;
    std::string firstLine, secondLine;  // patterns of device 0's two lines, after a tick
  } cases[] = {
      {"status=exit", R"(│ 0 .* │ DCU: [█░]+  12% │)",
       R"(│ N/A  N/A +120\.5W / 300\.0W │ +\d+MiB / \d+MiB │ 12\.0% +N/A │ Mem: [█░]+  \d+% │)"},
      {"status=exit,all=exit", R"(│ 0 +N/A +N/A │ N/A .* │ DCU: ░+  N/A │)",
       R"(│ N/A  N/A +N/A / N/A │ +\d+MiB / \d+MiB │ N/A +N/A │ Mem: ░+  N/A │)"},
      {"ecc=exit", R"(│ 0 .*│ Off +N/A │ DCU: )", R"(│ N/A  45\.0C +120\.5W / 300\.0W │)"},
      {"meminfo=exit", R"(│ 0 .*│ Off +On │ DCU: )", R"(│ +N/A / N/A │ 12\.0%)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    Tmux t;
    t.Start(
        KestuCommand(
            {{"HYSMI_SIM_STATIC", "1"}, {"HYSMI_SIM_DEVICES", "1"}, {"HYSMI_SIM_FAULT", c.fault}}),
        kWidth, 50);
    const RE2 first(c.firstLine), second(c.secondLine);
    const bool shown = t.WaitFor(
        [&](const std::string&) {
          const auto lines = t.Screen();
          for (size_t i = 0; i + 1 < lines.size(); ++i) {
            if (RE2::PartialMatch(lines[i], first) && RE2::PartialMatch(lines[i + 1], second))
              return true;
          }
          return false;
        },
        20s);
    EXPECT_TRUE(shown) << t.Text();
    EXPECT_EQ(t.Text().find("0.0C"), std::string::npos) << t.Text();
    EXPECT_TRUE(t.PanelsSettle(kWidth));
    t.SendKeys({"q"});
    EXPECT_EQ(t.WaitForExit(), 0);
  }
}

}  // namespace
}  // namespace e2e
