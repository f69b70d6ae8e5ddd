/*
 * Finds where marked pieces of text end up on the screen. Mark wraps a piece in markers carrying
 * an id from NewZoneID, the piece is then placed in a larger text, and Scan removes the markers
 * and records each completed zone's cell rectangle for Get. The mutex guards the id counter and
 * the recorded zones.
 */
#include "lib/chart/zone.h"

#include <algorithm>
#include <charconv>

#include "lib/style/style.h"

namespace kestu::chart {
namespace {

std::string StartMarker(int id) { return "\x1b[" + std::to_string(id) + "z"; }
std::string EndMarker(int id) { return "\x1b[" + std::to_string(id) + ";0z"; }

struct Marker {
  int id = 0;
  bool end = false;
  size_t length = 0;
};

// A marker at the start of `s`: ESC [ digits [";0"] z.
std::optional<Marker> ParseMarker(std::string_view s) {
  if (s.size() < 4 || s[0] != '\x1b' || s[1] != '[') return std::nullopt;
  Marker m;
  const char* begin = s.data() + 2;
  auto [ptr, ec] = std::from_chars(begin, s.data() + s.size(), m.id);
  // Digits too large for an int fail here. A minus sign does parse, but Scan accepts only ids
  // above 0.
  if (ec != std::errc() || ptr == begin) return std::nullopt;
  std::string_view rest(ptr, s.data() + s.size() - ptr);
  if (rest.starts_with(";0z")) {
    m.end = true;
    m.length = static_cast<size_t>(ptr - s.data()) + 3;
  } else if (rest.starts_with("z")) {
    m.length = static_cast<size_t>(ptr - s.data()) + 1;
  } else {
    return std::nullopt;
  }
  return m;
}

}  // namespace

int ZoneManager::NewZoneID() {
  std::lock_guard lock(mu_);
  return ++next_;
}

std::string ZoneManager::Mark(int id, std::string_view text) const {
  return StartMarker(id) + std::string(text) + EndMarker(id);
}

std::string ZoneManager::Scan(std::string_view text) {
  std::lock_guard lock(mu_);
  std::string out;
  out.reserve(text.size());
  size_t line_start = 0;  // in `out`
  int row = 0;
  // Measures the current line of the output, so markers already removed add no width.
  auto column = [&] { return style::Width(std::string_view(out).substr(line_start)); };
  std::map<int, ZoneInfo> open, found;
  for (size_t i = 0; i < text.size();) {
    // Everything up to the next escape or newline is copied as it stands.
    const size_t stop = std::min(text.find_first_of("\x1b\n", i), text.size());
    if (stop > i) {
      out.append(text, i, stop - i);
      i = stop;
      continue;
    }
    const auto m = text[i] == '\x1b' ? ParseMarker(text.substr(i)) : std::nullopt;
    // Other escapes, such as colours, and ids not handed out are copied through unchanged.
    if (m && m->id > 0 && m->id <= next_) {
      if (!m->end) {
        open[m->id] = ZoneInfo{column(), row, 0, 0};
      } else if (auto it = open.find(m->id); it != open.end()) {
        // The end is inclusive, so two columns starting at 0 end at 2 - 1 = 1. An end marker
        // without a start is removed but records nothing.
        it->second.end_x = column() - 1;
        it->second.end_y = row;
        found[m->id] = it->second;
        open.erase(it);
      }
      i += m->length;
      continue;
    }
    if (text[i] == '\n') {
      ++row;
      // The newline itself is appended below, hence the + 1.
      line_start = out.size() + 1;
    }
    out += text[i++];
  }
  // Replaces the whole map, so a zone absent from the latest text is no longer found.
  zones_ = std::move(found);
  return out;
}

std::optional<ZoneInfo> ZoneManager::Get(int id) const {
  std::lock_guard lock(mu_);
  auto it = zones_.find(id);
  if (it == zones_.end()) return std::nullopt;
  return it->second;
}

}  // namespace kestu::chart
