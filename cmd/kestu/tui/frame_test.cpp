// The screen's frame holds in every layout: whichever panels are shown, folded or compact, each
// rule joins the vertical lines above and below it, every line of the frame is as wide as the
// terminal and the frame is closed on the screen's last line or above it. A hidden table takes
// none of its keys.

#include "lib/term/frame.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "cmd/kestu/backend/main.h"
#include "cmd/kestu/tui/main.h"
#include "cmd/kestu/tui/testutil.h"
#include "lib/style/style.h"

namespace kestu::tui {
namespace {

// A line as its display cells, one glyph each (the frame holds no wide character).
std::vector<std::string> Cells(std::string_view line) {
  std::vector<std::string> cells;
  const std::string plain = style::StripAnsi(line);
  for (size_t i = 0; i < plain.size();) {
    size_t n = 1;
    const auto c = static_cast<unsigned char>(plain[i]);
    if (c >= 0xF0) {
      n = 4;
    } else if (c >= 0xE0) {
      n = 3;
    } else if (c >= 0xC0) {
      n = 2;
    }
    cells.push_back(plain.substr(i, n));
    i += n;
  }
  return cells;
}

bool Has(std::string_view set, const std::string& glyph) {
  return !glyph.empty() && set.find(glyph) != std::string_view::npos;
}

// Glyphs with a stroke going up, and going down.
constexpr std::string_view kUp = "│┼┤├╪╡╞╧┴╛╘";
constexpr std::string_view kDown = "│┼┤├╪╡╞╤┬╕╒┐";

// Every junction of every rule meets a line on the side it joins, within the terminal's
// `width` (the time axes' ticks "├" inside a rule are marks, not junctions).
::testing::AssertionResult RulesJoin(const std::vector<std::string>& lines, size_t width) {
  std::vector<std::vector<std::string>> grid;
  for (const auto& l : lines) grid.push_back(Cells(l));
  auto at = [&](size_t r, size_t c) -> std::string {
    return r < grid.size() && c < grid[r].size() ? grid[r][c] : "";
  };
  for (size_t r = 1; r < grid.size(); ++r) {
    const std::string first = at(r, 0);
    if (!Has("╞╘├╒", first)) continue;
    for (size_t c = 0; c < grid[r].size() && c < width; ++c) {
      const std::string g = grid[r][c];
      const bool end = c == 0 || c + 1 == grid[r].size();
      if (!end && Has("├┤", g)) continue;
      if (Has("╪╞╡╧╘╛┼├┤┴", g) && !Has(kDown, at(r - 1, c))) {
        return ::testing::AssertionFailure() << "row " << r << " col " << c << " " << g
                                             << " joins nothing above: [" << lines[r - 1] << "]";
      }
      if (Has("╪╞╡╤╒╕┼├┤┬┐", g) && !Has(kUp, at(r + 1, c))) {
        return ::testing::AssertionFailure() << "row " << r << " col " << c << " " << g
                                             << " joins nothing below: [" << at(r + 1, c) << "]";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

class Frame : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testutil::UseSimulator("8", "40", /*still=*/true); }
};

TEST_F(Frame, HoldsInEveryLayout) {
  for (int width : {94, 120, 180}) {
    for (int height : {30, 45, 60, 120}) {
      // Every set of panels shown, reached by the panel keys.
      for (int hidden = 0; hidden < 8; ++hidden) {
        const std::string what = std::to_string(width) + "x" + std::to_string(height) +
                                 ", hidden " + std::to_string(hidden);
        auto m = NewModelMain(width, height);
        m->StartNow();
        m->TickNow(Clock::now());
        ASSERT_NE(m->View().find("HX64_SIM"), std::string::npos) << "no device from the simulator";
        for (int k = 0; k < 3; ++k) {
          if (hidden >> k & 1) m->Update(term::KeyMsg{std::to_string(k + 1)});
        }
        const auto lines = term::FrameLines(m->View(), 0, 0);
        EXPECT_TRUE(RulesJoin(lines, static_cast<size_t>(width))) << what;
        // The device table's two-line blocks are 102 columns wide at 94; the rest of the frame
        // below the header is as wide as the terminal.
        for (size_t r = 3; r < lines.size(); ++r) {
          const int w = style::Width(lines[r]);
          const bool block = w == 102 && width < 102;
          if (!block && !lines[r].empty() && Cells(lines[r])[0] != " ") {
            EXPECT_TRUE(w == width || (r < 6 && w == 79))
                << what << ", row " << r << ": " << lines[r];
          }
        }
        // Eight devices fit in compact rows at any of these heights.
        EXPECT_LE(static_cast<int>(lines.size()), height) << what;
        EXPECT_TRUE(lines.back().starts_with("╘")) << what << ": " << lines.back();
      }
    }
  }
}

// A hidden device table takes no key: Tab highlighted a device on it unseen, and the arrows
// then moved that highlight instead of the process table's. Shown again, the table has no
// highlight, as if the Tab had not been typed.
TEST_F(Frame, AHiddenDeviceTableTakesNoKey) {
  // The device table's lines that hold a device's id and name, after `keys`.
  auto deviceLines = [](const std::vector<const char*>& keys) {
    auto model = NewModelMain(120, 40);
    model->StartNow();
    for (const char* key : keys) model->Update(term::KeyMsg{key});
    std::vector<std::string> lines;
    for (const auto& line : term::FrameLines(model->View(), 0, 0))
      if (line.find("HX64_SIM") != std::string::npos) lines.push_back(line);
    return lines;
  };
  const auto plain = deviceLines({"1", "down", "1"});
  ASSERT_FALSE(plain.empty());
  const std::vector<std::vector<const char*>> cases = {
      {"1", "tab", "down", "1"},  // Tab while the table is hidden
      {"tab", "1", "down", "1"},  // the table hidden while a device is highlighted
  };
  for (const auto& keys : cases) {
    SCOPED_TRACE(testing::PrintToString(keys));
    EXPECT_EQ(deviceLines(keys), plain);
  }
}

}  // namespace
}  // namespace kestu::tui
