#pragma once

// Terminal styling: colours degraded to what the terminal can show, styles with padding, width
// and borders, joining blocks, and display width and cuts that keep escape sequences intact.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestu::style {

// What the terminal can show, from least to most.
enum class Profile { None, Ansi16, Ansi256, TrueColor };

// Detects the colour abilities of `fd` from the environment: none for a non-terminal, NO_COLOR
// or TERM=dumb; 24-bit for COLORTERM=truecolor or 24bit; 256 colours for a TERM naming
// 256color; 16 colours otherwise.
Profile DetectProfile(int fd);

// The profile detected for standard output, once, on first use; only read afterwards.
Profile DefaultProfile();

// Makes DefaultProfile() give `profile` instead of what it would detect, for a program whose
// frames must not depend on the terminal it runs in (the screen tests). Takes effect only
// before the first DefaultProfile(); returns whether DefaultProfile() gives `profile` now.
bool FixDefaultProfile(Profile profile);

struct Color {
  bool set = false;
  uint8_t r = 0, g = 0, b = 0;
  // "#rrggbb" or "#rrggbbaa"; only the first six hex digits count. Anything else is unset.
  static Color Hex(std::string_view hex);
  bool operator==(const Color&) const = default;
};

// The SGR parameters that select `c` as the foreground in `profile` ("38;2;r;g;b",
// "38;5;n", "3x"/"9x"), or "" when the profile shows no colour or `c` is unset.
std::string ForegroundParams(Color c, Profile profile);

// Blends in CIE L*u*v* (D65) and CIE L*a*b*; t = 0 gives a, t = 1 gives b.
Color BlendLuv(Color a, Color b, double t);
Color BlendLab(Color a, Color b, double t);

// Positions: left or top 0, centre 0.5, right or bottom 1.
using Position = double;
constexpr Position Left = 0.0, Top = 0.0, Center = 0.5, Right = 1.0, Bottom = 1.0;

struct Border {
  std::string top, bottom, left, right;
  std::string top_left, top_right, bottom_left, bottom_right;
  std::string middle_left, middle_right, middle, middle_top, middle_bottom;
  bool operator==(const Border&) const = default;
};

class Style {
 public:
  Style() = default;

  Style& Foreground(std::string_view hex);
  Style& Italic(bool on = true);
  // Foreground and background swapped: a selection that shows whatever the colours.
  Style& Reverse(bool on = true);
  Style& Inline(bool on = true);
  // Total width of every rendered line, padding included; 0 means as wide as the text.
  Style& Width(int columns);
  Style& Padding(int top, int right, int bottom, int left);
  Style& SetBorder(const Border& border, bool top, bool right, bool bottom, bool left);
  // The profile colours are rendered in; by default DefaultProfile().
  Style& SetProfile(Profile profile);

  // Renders `text`: wraps it to the width less padding, colours every line, pads, aligns the
  // lines left to the width (or to the widest line), then draws the border sides that are on.
  std::string Render(std::string_view text) const;
  // For a style that only colours (no width, padding or border side), the SGR sequence Render
  // puts before one line of text without tabs, then ending it with a reset (no reset when the
  // sequence is empty). Lets a caller colour many small pieces without rendering each.
  // False for any other style.
  bool LineSgr(std::string& sgr) const;

  bool operator==(const Style&) const = default;

 private:
  // The SGR sequence that starts this style's colour and italics, or "" when none shows.
  std::string SgrStart() const;
  // `line` inside `sgr` and a reset, or unchanged when there is nothing to show.
  static std::string Paint(std::string_view line, std::string_view sgr);
  // `lines`, all `inner` columns wide, inside the border sides that are on.
  std::vector<std::string> Framed(std::vector<std::string> lines, int inner) const;

  Color fg_;
  bool italic_ = false;
  bool reverse_ = false;
  bool inline_ = false;
  int width_ = 0;
  int pad_top_ = 0, pad_right_ = 0, pad_bottom_ = 0, pad_left_ = 0;
  Border border_;
  bool border_top_ = false, border_right_ = false, border_bottom_ = false, border_left_ = false;
  bool profile_set_ = false;
  Profile profile_ = Profile::None;
};

// Display width: escape sequences count zero, grapheme clusters their width (wide characters
// two, a cluster with U+FE0F two), invalid UTF-8 bytes one each. Of several lines, the widest.
int Width(std::string_view s);

// Number of lines: newlines plus one.
int Height(std::string_view s);

// Keeps the leading clusters of one line while their widths add up to at most n; every escape
// sequence of the text is kept.
std::string Truncate(std::string_view line, int n);

// Removes the leading clusters of one line while their widths add up to at most n; every escape
// sequence of the text is kept.
std::string DropLeft(std::string_view line, int n);

// `s` without its escape sequences: the text a person reads on the screen.
std::string StripAnsi(std::string_view s);

// Joins blocks side by side, aligned at `pos` (Top), lines padded to each block's width.
std::string JoinHorizontal(Position pos, const std::vector<std::string>& blocks);
// Joins blocks one under another, aligned at `pos` (Left), lines padded to the widest.
std::string JoinVertical(Position pos, const std::vector<std::string>& blocks);

// The lines joined with newlines, none after the last.
std::string JoinLines(const std::vector<std::string>& lines);

}  // namespace kestu::style
