#include "lib/term/renderer.h"

#include "lib/term/frame.h"
#include "lib/term/session.h"

namespace kestu::term {

bool Renderer::Render(std::string_view view) {
  // Lines are kept as the view gave them and cut to the width as they are parsed, so a line
  // the view repeats is neither cut nor parsed again.
  ParsedFrame next{FrameLines(view, 0, height_), {}};
  std::string bytes = clear_ ? "\x1b[2J" : "";
  bytes += DiffFrame(shown_, next, width_);
  shown_ = std::move(next);
  clear_ = false;
  return bytes.empty() || WriteAll(fd_, bytes);
}

void Renderer::Resize(int width, int height) {
  width_ = width;
  height_ = height;
  shown_ = {};
  clear_ = true;
}

}  // namespace kestu::term
