#include "lib/term/renderer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "lib/term/frame.h"
#include "lib/term/screen_replay.h"

namespace kestu::term {
namespace {

// Everything written to the pipe so far.
std::string Drain(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n = 0;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

// A renderer reuses what it worked out for lines the view repeats; the screen must still show
// each frame as a fresh draw would, also when only the part past the right edge changed.
TEST(Renderer, ScreenShowsEveryFrame) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
  const std::vector<std::string> views = {
      "\x1b[31mCPU: 13.3%\x1b[0m   | cut here\nabcdef\ngone soon\n",
      "\x1b[31mCPU: 13.3%\x1b[0m   | cut there\nabcdef\n",
      "\x1b[32mCPU: 13.3%\x1b[0m   | cut there\nabc\nback\nnew row\n",
      "\x1b[31mCPU: 13.3%\x1b[0m   | cut here\nabcdef\ngone soon\n",
  };
  Renderer renderer(fds[1], 10, 3);
  testing::ScreenReplay screen(10, 3);
  for (const std::string& view : views) {
    ASSERT_TRUE(renderer.Render(view));
    screen.Feed(Drain(fds[0]));
    testing::ScreenReplay fresh(10, 3);
    fresh.Feed(DiffFrame({}, FrameLines(view, 10, 3)));
    EXPECT_EQ(screen.Text(), fresh.Text()) << view;
  }
  // After a resize the same view is cut to the new width.
  renderer.Resize(5, 3);
  ASSERT_TRUE(renderer.Render(views.back()));
  testing::ScreenReplay narrow(5, 3), fresh(5, 3);
  narrow.Feed(Drain(fds[0]));
  fresh.Feed(DiffFrame({}, FrameLines(views.back(), 5, 3)));
  EXPECT_EQ(narrow.Text(), fresh.Text());
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace kestu::term
