#include "lib/term/renderer.h"

#include "lib/term/frame.h"
#include "lib/term/session.h"

namespace term {

bool Renderer::Render(std::string_view view) {
  ParsedFrame next{FrameLines(view, width_, height_), {}};
  std::string bytes = clear_ ? "\x1b[2J" : "";
  bytes += DiffFrame(shown_, next);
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

}  // namespace term
