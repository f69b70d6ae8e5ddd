#include "cmd/kestu/tui/help.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cmd/kestu/tui/main.h"
#include "cmd/kestu/tui/testutil.h"
#include "cmd/kestu/tui/utils.h"
#include "lib/style/style.h"

namespace kestu::tui {
namespace {

using testutil::Lines;

// Regression: the box was cut at the end of the shorter header lines it lies over.
TEST(Help, BoxLiesWholeOverShortLines) {
  Init();
  std::string screen;
  for (int i = 0; i < 10; ++i) screen += "short\n" + std::string(20, 'x') + "\n\n";
  for (int width : {94, 120, 180}) {
    const auto box = Lines(style::StripAnsi(HelpView(width)));
    const auto lines = Lines(style::StripAnsi(WithHelp(screen, width)));
    ASSERT_GE(lines.size(), box.size() + 1);
    const int boxWidth = style::Width(box.front());
    for (size_t i = 0; i < box.size(); ++i) {
      EXPECT_EQ(style::Width(box[i]), boxWidth) << i;
      EXPECT_NE(lines[i + 1].find(box[i]), std::string::npos) << width << " row " << i + 1;
    }
  }
}

}  // namespace
}  // namespace kestu::tui
