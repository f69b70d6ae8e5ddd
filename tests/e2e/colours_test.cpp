// The screen's colours at the depth the terminal says it shows: the bars and the charts as
// much as the text, from 24-bit colour down to none.

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

// The kinds of foreground colour a capture holds, as tmux writes them back: 24-bit, one of 256,
// one of the 16 (30–37, 90–97).
struct Kinds {
  bool trueColour = false, c256 = false, c16 = false;
};

Kinds ColoursOf(const std::string& screen) {
  static const RE2 sgr(R"(\x1b\[([0-9;]*)m)");
  Kinds k;
  re2::StringPiece in(screen);
  std::string params;
  while (RE2::FindAndConsume(&in, sgr, &params)) {
    std::vector<int> p;
    for (size_t at = 0; at <= params.size();) {
      const size_t end = std::min(params.find(';', at), params.size());
      p.push_back(std::atoi(params.substr(at, end - at).c_str()));
      at = end + 1;
    }
    for (size_t i = 0; i < p.size(); ++i) {
      if ((p[i] == 38 || p[i] == 48) && i + 1 < p.size()) {
        (p[i + 1] == 2 ? k.trueColour : k.c256) = true;
        i += p[i + 1] == 2 ? 4 : 2;
      } else if ((p[i] >= 30 && p[i] <= 37) || (p[i] >= 90 && p[i] <= 97)) {
        k.c16 = true;
      }
    }
  }
  return k;
}

// The first bar cell of the screen with the escape sequence right before it, or "".
std::string FirstBarCell(const std::string& screen) {
  static const RE2 cell(R"((\x1b\[[0-9;]*m)?█)");
  std::string sgr;
  re2::StringPiece in(screen);
  return RE2::FindAndConsume(&in, cell, &sgr) ? sgr + "█" : "";
}

TEST(Colours, BarsAndChartsTakeTheTerminalsDepth) {
  const struct {
    const char* what;
    std::map<std::string, std::string> env;
    bool trueColour, c256, c16;  // which kinds of colour the screen holds
  } cases[] = {
      {"COLORTERM=truecolor",
       {{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}},
       true,
       false,
       false},
      {"TERM=xterm-256color", {{"TERM", "xterm-256color"}, {"COLORTERM", ""}}, false, true, false},
      {"TERM=xterm", {{"TERM", "xterm"}, {"COLORTERM", ""}}, false, false, true},
      {"TERM=dumb", {{"TERM", "dumb"}, {"COLORTERM", "truecolor"}}, false, false, false},
      {"NO_COLOR=1",
       {{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}, {"NO_COLOR", "1"}},
       false,
       false,
       false},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> env = c.env;
    env["HYSMI_SIM_DEVICES"] = "2";
    env["HYSMI_SIM_STATIC"] = "1";
    env.try_emplace("NO_COLOR", "");
    Tmux t;
    t.Start(KestuCommand(env), 120, 50);
    ASSERT_TRUE(t.WaitForText(" DCU: ")) << c.what << "\n" << t.Text();
    // The charts have dots once the first samples are in.
    ASSERT_TRUE(t.WaitFor([](const std::string& s) { return s.find("⣀") != std::string::npos; }))
        << c.what << "\n"
        << t.Text();
    const std::string screen = t.ScreenWithEscapes();
    const Kinds kinds = ColoursOf(screen);
    EXPECT_EQ(kinds.trueColour, c.trueColour) << c.what;
    EXPECT_EQ(kinds.c256, c.c256) << c.what;
    EXPECT_EQ(kinds.c16, c.c16) << c.what;
    const std::string bar = FirstBarCell(screen);
    EXPECT_EQ(bar == "█", !(c.trueColour || c.c256 || c.c16)) << c.what << ": " << bar;
    t.SendKeys({"q"});
    EXPECT_EQ(t.WaitForExit(), 0) << c.what;
  }
}

}  // namespace
}  // namespace e2e
