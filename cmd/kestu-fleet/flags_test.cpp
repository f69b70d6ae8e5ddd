/*
 * Tests the command line parser on argument lists written in place. Good lines are checked field
 * by field and bad ones by a part of their message. ParseDuration is also tested directly, since
 * the refresh flag refuses anything under 500 ms and would hide shorter durations that are valid
 * in themselves.
 */
#include "cmd/kestu-fleet/flags.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kestu::fleet {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

TEST(Flags, DefaultsAndBothForms) {
  auto d = ParseFlags({});
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->url, "http://127.0.0.1:9090");
  EXPECT_EQ(d->selector, "{job=\"kestu\"}");
  EXPECT_EQ(d->refresh, 5s);

  // Mixes both forms in one line. The selector is a separate argument with an '=' of its own,
  // which must not be split.
  auto f = ParseFlags({"--prometheus.url=https://prom.example:9090/", "--selector",
                       "{cluster=\"a\"}", "--refresh=1.5s", "--prometheus.user=me",
                       "--prometheus.password-file", "/p", "--prometheus.ca-file=/ca",
                       "--prometheus.cert-file=/c", "--prometheus.key-file=/k"});
  ASSERT_TRUE(f) << f.error();
  // The slash at the end of the given URL is dropped.
  EXPECT_EQ(f->url, "https://prom.example:9090");
  EXPECT_EQ(f->selector, "{cluster=\"a\"}");
  EXPECT_EQ(f->refresh, 1500ms);
  EXPECT_EQ(f->user, "me");
  EXPECT_EQ(f->password_file, "/p");
  EXPECT_EQ(f->key_file, "/k");
  EXPECT_TRUE(ParseFlags({"-h"})->help);
}

// Every bad flag is refused with a message that names it.
TEST(Flags, NamesTheBadFlag) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--nope"}, "unknown flag --nope"},
      {{"--refresh=fast"}, "bad flag --refresh: a positive duration"},
      {{"--refresh=100ms"}, "bad flag --refresh: a duration of 500ms or more"},
      {{"--refresh=-5s"}, "bad flag --refresh"},
      {{"--refresh"}, "bad flag --refresh: needs a value"},
      {{"--prometheus.url=ftp://x"}, "bad flag --prometheus.url: an http:// or https:// URL"},
      {{"--selector=job=\"kestu\""}, "bad flag --selector: a selector is label matchers in braces"},
      {{"--selector={job=\"kestu}"},
       "bad flag --selector: a quoted text in the selector is not closed"},
      {{"--prometheus.password-file=/p"},
       "bad flag --prometheus.password-file: needs --prometheus.user"},
      {{"--prometheus.user=a", "--prometheus.bearer-token-file=/t"},
       "bad flag --prometheus.bearer-token-file"},
      {{"--prometheus.cert-file=/c"}, "bad flag --prometheus.cert-file"},
      {{"--prometheus.user="}, "bad flag --prometheus.user: a value that is not empty"},
      {{"stray"}, "bad flag stray: not a flag"},
      {{"--\x1b[2J"}, "unknown flag --?[2J"},
  };
  for (const Case& c : cases) {
    // The loop runs many cases through the same checks, so the trace tells which one failed.
    SCOPED_TRACE(c.args.front());
    auto f = ParseFlags(c.args);
    // Must stop the test here, as error() may only be read when there is no value.
    ASSERT_FALSE(f);
    // A part of the message is enough. In the last case the escape byte of the flag's name must
    // come out as '?', so that the message cannot steer the terminal.
    EXPECT_THAT(f.error(), HasSubstr(c.message));
  }
}

TEST(Flags, Durations) {
  const std::pair<const char*, std::chrono::milliseconds> good[] = {
      {"5s", 5s}, {"500ms", 500ms}, {"2m", 2min}, {"1h", 1h}, {"0.25s", 250ms}};
  for (const auto& [text, want] : good) EXPECT_EQ(ParseDuration(text), want) << text;
  // "nan" and "inf" read as numbers and "1e30s" is finite but too long, so each needs its own
  // check in the parser.
  for (const char* bad : {"", "s", "5", "5x", "0s", "-1s", "nanms", "infs", "1e30s", "5 s"})
    EXPECT_FALSE(ParseDuration(bad)) << bad;
}

}  // namespace
}  // namespace kestu::fleet
