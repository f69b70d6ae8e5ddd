#pragma once

// Draws each frame of a view, writing only the cells that changed since the last one.

#include <string>
#include <string_view>
#include <vector>

#include "lib/term/frame.h"

namespace kestu::term {

class Renderer {
 public:
  Renderer(int fd, int width, int height) : fd_(fd), width_(width), height_(height) {}

  // False when the terminal is gone.
  bool Render(std::string_view view);
  // The next frame clears the screen and is drawn whole at the new size.
  void Resize(int width, int height);
  // The rows a frame may take; 0 when the terminal's size is unknown.
  int Height() const { return height_; }

 private:
  int fd_;
  int width_;
  int height_;
  bool clear_ = true;
  ParsedFrame shown_;  // its lines as the view gave them, its cells cut to the width
};

}  // namespace kestu::term
