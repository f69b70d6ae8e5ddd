/*
 * Builds damaged variants of the simulator's output. Garbage invents text from a seed alone, while
 * the others start from a finished report: PadToSize grows its first chunk in place, and Truncated
 * and AfterErrorLine copy its chunks into a new output. Chunks with descriptor 1 are standard
 * output, and the copies treat the rest as standard error.
 */
#include "tools/hy-smi-sim/faults.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace hysmi {
namespace {

constexpr size_t kLongLine = 1 << 20;

// A SplitMix64 generator: the state moves by a fixed step and a mixed copy of it is returned, so
// equal seeds repeat the same sequence on every platform.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed ^ 0x2545f4914f6cdd1dULL) {}
  uint64_t Next() {
    state_ += 0x9e3779b97f4a7c15ULL;
    uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1; `n` must not be zero.
  size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }

 private:
  uint64_t state_;
};

// The NUL piece needs its explicit length, because a view made from the plain literal would stop
// at the NUL and be empty.
constexpr std::array<std::string_view, 22> kPieces = {
    std::string_view("\0", 1),
    "\x1b[2J",
    "\x1b[H",
    "\x1b]0;title\x07",
    "\x1b[31;1m",
    "\x1bP",
    "\xc2\x9b",
    "\x9b",
    "\xff\xfe",
    "\xc3\x28",
    "\xe2\x82",
    "\xf0\x9f\x98",
    "\r",
    "\b",
    "\x7f",
    "\t",
    "\nHCU[0]\t\t: ",
    "\nPID: ",
    "\n====",
    "Temperature (Sensor edge) (C): ",
    "Low Power",
    "VRAM USED(MiB): ",
};

std::string garbageText(Random& rng) {
  // The target is 2048 to 8191 bytes. The last piece may run past it, which the extra 64 reserved
  // bytes allow for.
  size_t size = 2048 + rng.Below(6144);
  std::string text;
  text.reserve(size + 64);
  while (text.size() < size) {
    if (rng.Below(3) == 0) {
      text.push_back(static_cast<char>(rng.Below(256)));
    } else {
      text.append(kPieces[rng.Below(kPieces.size())]);
    }
  }
  return text;
}

// Returns exactly `bytes` bytes. A line costs three besides its filling: an equals sign at both
// ends and the newline.
std::string paddingLines(size_t bytes) {
  static constexpr std::string_view kFill = " huge padding";
  std::string pad;
  pad.reserve(bytes);
  while (bytes - pad.size() >= 3) {
    size_t line = std::min(kLongLine, bytes - pad.size());
    // For example, 1048578 bytes would leave 2 after a full line, too few for another, so the one
    // line takes them all.
    if (bytes - pad.size() - line < 3) line = bytes - pad.size();  // no short remainder
    size_t inner = line - 3;
    pad.push_back('=');
    for (size_t i = 0; i < inner; ++i) pad.push_back(kFill[i % kFill.size()]);
    pad.append("=\n");
  }
  pad.append(bytes - pad.size(), '\n');  // blank lines, skipped like banners
  return pad;
}

std::string paddingWord(size_t bytes) {
  std::string pad;
  pad.reserve(bytes);
  for (size_t i = 0; i < bytes; ++i) pad.push_back(i % 9 == 8 ? ' ' : 'x');
  return pad;
}

}  // namespace

Output Garbage(uint64_t seed, bool bothStreams) {
  // One generator feeds all the texts, so the order of the calls below is part of what a seed
  // stands for.
  Random rng(seed);
  Output o;
  o.Out(garbageText(rng));
  if (bothStreams) {
    o.Err(garbageText(rng));
    o.Out(garbageText(rng));
  }
  return o;
}

void PadToSize(Output& normal, uint64_t bytes, Invocation which) {
  size_t have = normal.Size();
  if (bytes <= have || normal.Chunks().empty()) return;
  size_t missing = static_cast<size_t>(bytes) - have;
  std::string& first = normal.Chunks().front().text;
  if (which == Invocation::Version) {
    // Without a closing parenthesis the version output is padded with lines like the other
    // reports.
    size_t close = first.rfind(')');
    if (close != std::string::npos) {
      first.insert(close, paddingWord(missing));
      return;
    }
  }
  size_t eol = first.find('\n');
  size_t at = eol == std::string::npos ? first.size() : eol + 1;
  // The newline added to end the first line counts towards the requested size.
  if (eol == std::string::npos) {
    first.push_back('\n');
    missing = missing > 0 ? missing - 1 : 0;
    at = first.size();
  }
  first.insert(at, paddingLines(missing));
}

Output Truncated(const Output& normal, uint64_t code) {
  Output o;
  size_t budget = 0;
  for (const Chunk& c : normal.Chunks()) {
    if (c.fd == 1) budget += c.text.size();
  }
  // Half of standard output, rounded down, is spent chunk by chunk: chunks of 10 and 6 bytes give
  // a budget of 8, all taken from the first.
  budget /= 2;
  for (const Chunk& c : normal.Chunks()) {
    if (c.fd != 1 || budget == 0) continue;
    size_t n = std::min(budget, c.text.size());
    o.Out(std::string_view(c.text).substr(0, n));
    budget -= n;
  }
  o.Err("hy-smi: simulated failure, exit status " + std::to_string(code) + "\n");
  return o;
}

Output AfterErrorLine(const Output& normal) {
  Output o;
  o.Err("Error: Failed to show unique id: File read or write error.\n");
  for (const Chunk& c : normal.Chunks()) {
    if (c.fd == 1)
      o.Out(c.text);
    else
      o.Err(c.text);
  }
  return o;
}

}  // namespace hysmi
