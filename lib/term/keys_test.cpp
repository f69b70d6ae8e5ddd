/*
 * Feeds chunks of bytes to a KeyDecoder at invented times and compares the names of the keys that
 * come out. No test sleeps or reads a clock, so the timeout can be checked to the millisecond.
 * Each table row gets a fresh decoder, and what it holds between chunks is the unfinished bytes
 * and the time of the last ones.
 */
#include "lib/term/keys.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kestu::term {
namespace {

using std::chrono::milliseconds;
using ::testing::ElementsAreArray;

// What one read delivers, and when, in milliseconds from the start of the case. Splitting a
// sequence over two chunks tests that the decoder keeps its beginning.
struct Chunk {
  std::string bytes;
  int at_ms = 0;
};

struct KeyCase {
  std::string name;
  std::vector<Chunk> chunks;
  // When Expire is called after the last chunk; negative for never.
  int expire_at_ms;
  std::vector<std::string> keys;
};

std::vector<std::string> Decode(const KeyCase& c) {
  KeyDecoder decoder;
  // Any start would do, since the decoder only compares the times it is given with each other.
  auto start = KeyDecoder::Clock::time_point{};
  std::vector<std::string> texts;
  auto collect = [&](const std::vector<KeyMsg>& keys) {
    for (const KeyMsg& k : keys) texts.push_back(k.String());
  };
  for (const Chunk& chunk : c.chunks)
    collect(decoder.Feed(chunk.bytes, start + milliseconds(chunk.at_ms)));
  // Without this call a row sees just what Feed returned, and bytes still waiting at the end go
  // unnoticed.
  if (c.expire_at_ms >= 0) collect(decoder.Expire(start + milliseconds(c.expire_at_ms)));
  return texts;
}

class KeyDecoderTable : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyDecoderTable, Decodes) {
  // Length and order must match too, so a dropped sequence that yields a stray key fails its row.
  EXPECT_THAT(Decode(GetParam()), ElementsAreArray(GetParam().keys));
}

// With the 50 ms timeout, a lone ESC at 0 still waits at 49 and becomes "esc" at 50. When "[A"
// comes at 60, Feed expires the ESC before adding the new bytes, so they are plain characters; at
// 40 they complete "up".
const KeyCase Cases[] = {
    {"printable", {{"qQh 1~"}}, -1, {"q", "Q", "h", " ", "1", "~"}},
    {"controls",
     {{"\x03\x01\x1a\r\t\x7f"}},
     -1,
     {"ctrl+c", "ctrl+a", "ctrl+z", "enter", "tab", "backspace"}},
    {"csi_arrows", {{"\x1b[A\x1b[B\x1b[C\x1b[D"}}, -1, {"up", "down", "right", "left"}},
    {"ss3_arrows", {{"\x1bOA\x1bOB\x1bOC\x1bOD"}}, -1, {"up", "down", "right", "left"}},
    {"home_end_pages_delete",
     {{"\x1b[H\x1b[F\x1bOH\x1b[1~\x1b[4~\x1b[5~\x1b[6~\x1b[3~"}},
     -1,
     {"home", "end", "home", "home", "end", "pgup", "pgdown", "delete"}},
    {"unknown_sequences_dropped", {{"\x1b[200~x\x1b[1;5Ay\x1bOZz\x1b[16~"}}, -1, {"x", "y", "z"}},
    {"function_keys",
     {{"\x1bOP\x1bOS\x1b[11~\x1b[15~\x1b[17~\x1b[20~\x1b[21~\x1b[24~"}},
     -1,
     {"f1", "f4", "f1", "f5", "f6", "f9", "f10", "f12"}},
    {"utf8_character", {{"\xc3\xa9\xe4\xb8\xad"}}, -1, {"\xc3\xa9", "\xe4\xb8\xad"}},
    {"utf8_split_across_reads", {{"\xe4\xb8", 0}, {"\xad", 5}}, -1, {"\xe4\xb8\xad"}},
    {"invalid_utf8_and_c1_dropped",
     {{"\xff"
       "a\xc2\x9b"
       "b\xe4("
       "c"}},
     -1,
     {"a", "b", "(", "c"}},
    {"lone_esc_waits", {{"\x1b", 0}}, 49, {}},
    {"lone_esc_after_timeout", {{"\x1b", 0}}, 50, {"esc"}},
    {"sequence_split_within_timeout", {{"\x1b", 0}, {"[A", 40}}, -1, {"up"}},
    {"esc_then_late_bytes", {{"\x1b", 0}, {"[A", 60}}, -1, {"esc", "[", "A"}},
    {"esc_esc", {{"\x1b\x1b"}}, 100, {"esc", "esc"}},
    {"alt_letter", {{"\x1bq"}}, -1, {"alt+q"}},
    {"unfinished_sequence_expires_silently", {{"\x1b[12", 0}}, 100, {}},
    {"esc_before_control", {{"\x1b\x03"}}, -1, {"esc", "ctrl+c"}},
};

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Keys, KeyDecoderTable, ::testing::ValuesIn(Cases),
                         [](const auto& p) { return p.param.name; });

TEST(KeyDecoder, DeadlineOnlyWhileSomethingWaits) {
  KeyDecoder decoder;
  // Not zero, so that a deadline counted from the decoder's initial time instead of the last
  // byte's would show.
  auto t0 = KeyDecoder::Clock::time_point{} + milliseconds(1000);
  decoder.Feed("q", t0);
  EXPECT_FALSE(decoder.Deadline());
  decoder.Feed("\x1b", t0);
  EXPECT_EQ(decoder.Deadline(), t0 + KeyDecoder::kEscTimeout);
  // Exactly at the deadline the wait is already over, so a caller that wakes on time need not wake
  // again.
  decoder.Expire(t0 + KeyDecoder::kEscTimeout);
  EXPECT_FALSE(decoder.Deadline());
}

}  // namespace
}  // namespace kestu::term
