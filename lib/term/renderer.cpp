#include "lib/term/renderer.h"

#include "lib/style/style.h"
#include "lib/term/frame.h"
#include "lib/term/session.h"

namespace term {

bool Renderer::Render(std::string_view view) {
  std::vector<std::string> uncut = FrameLines(view, 0, height_);
  ParsedFrame next;
  next.lines.reserve(uncut.size());
  for (size_t row = 0; row < uncut.size(); ++row) {
    // A line the view gave unchanged is cut as it was last time.
    const bool same = row < uncut_.size() && uncut_[row] == uncut[row];
    next.lines.push_back(same              ? shown_.lines[row]
                         : width_ > 0      ? style::Truncate(uncut[row], width_)
                                           : uncut[row]);
  }
  uncut_ = std::move(uncut);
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
  uncut_.clear();
  clear_ = true;
}

}  // namespace term
