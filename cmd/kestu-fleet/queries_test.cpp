#include "cmd/kestu-fleet/queries.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cmd/kestu-fleet/metrics.h"
#include "cmd/kestu-fleet/refresh.h"
#include "tests/support/golden.h"

namespace kestu::fleet {
namespace {

std::string Listing(const std::vector<Query>& queries) {
  std::string out;
  for (const Query& q : queries) out += q.promql + "\n";
  return out;
}

// Every query of a refresh with a host open, the jobs view on and two hosts on screen, as the
// server gets them: a changed query shows here first.
TEST(Queries, EveryQueryOfARefresh) {
  const Selector s{"job=\"kestu\""};
  Want want{.rows = {"10.0.0.1:9448", "gpu-2.example:9448"}, .host = "10.0.0.1:9448"};
  std::string got = "# the fleet and the rows on screen\n" + Listing(RefreshQueries(s, want)) +
                    "# the hottest host's hottest device\n" +
                    Listing({HottestQuery(s, "10.0.0.1:9448")}) + "# jobs\n" +
                    Listing(WorkloadQueries(s)) + "# users\n" + Listing(UserQueries(s));
  EXPECT_EQ(got, testsupport::Golden("cmd/kestu-fleet/testdata/queries.txt", got));
}

// However large the fleet, a refresh sends the same number of queries; the rows on screen add
// two, an open host two more.
TEST(Queries, ARefreshCostsTheSameAtAnySize) {
  const Selector s{"job=\"kestu\""};
  const size_t fleet = FleetQueries(s).size();
  std::vector<std::string> many(500, "h");
  EXPECT_EQ(RefreshQueries(s, {}).size(), fleet);
  EXPECT_EQ(RefreshQueries(s, {.rows = {"a"}}).size(), fleet + 2);
  EXPECT_EQ(RefreshQueries(s, {.rows = many}).size(), fleet + 2);
  EXPECT_EQ(RefreshQueries(s, {.rows = many, .host = "a"}).size(), fleet + 4);
}

TEST(Queries, Selectors) {
  struct Case {
    const char* text;
    const char* matchers;  // null: refused
  } cases[] = {
      {"{job=\"kestu\"}", "job=\"kestu\""},
      {"  { job=\"kestu\", cluster=~\"a|b\" } ", "job=\"kestu\", cluster=~\"a|b\""},
      {"{}", ""},
      {"{job='a}b'}", "job='a}b'"},
      {"{job=\"a\\\"}\"}", "job=\"a\\\"}\""},
      {"job=\"kestu\"", nullptr},
      {"up{job=\"kestu\"}", nullptr},
      {"{job=\"kestu\"} or {a=\"b\"}", nullptr},
      {"{job=\"kestu}", nullptr},
      {"{", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto s = ParseSelector(c.text);
    ASSERT_EQ(s.has_value(), c.matchers != nullptr);
    if (s) {
      EXPECT_EQ(s->matchers, c.matchers);
    }
  }
  EXPECT_EQ(Series("up", Selector{}), "up{}");
  EXPECT_EQ(Series("up", Selector{}, "a=\"b\""), "up{a=\"b\"}");
}

// Host names come from the server: quotes, backslashes and regular-expression characters in
// them match only themselves.
TEST(Queries, HostNamesAreQuotedAndEscaped) {
  EXPECT_EQ(Quoted("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(AnyOf("instance", {"10.0.0.1:9448", "a|b", "x\"y"}),
            "instance=~\"10\\\\.0\\\\.0\\\\.1\\\\:9448|a\\\\|b|x\\\\\\\"y\"");
}

// The names in the table are those the exporter serves: its full exposition holds each.
TEST(Queries, TheTableMatchesTheExporter) {
  std::ifstream in(std::string(KESTU_SOURCE_DIR) +
                   "/cmd/kestu-exporter/testdata/static_2dev_processes.txt");
  ASSERT_TRUE(in);
  std::stringstream text;
  text << in.rdbuf();
  for (std::string_view name : metric::kExporterSeries)
    EXPECT_NE(text.str().find("\n" + std::string(name) + "{"), std::string::npos) << name;
  for (std::string_view label :
       {label::kDcu, label::kPid, label::kUser, label::kCommand, label::kContainer, label::kPodUid,
        label::kSlurmJob, label::kBusId, label::kCardSeries, label::kLevel, label::kMode})
    EXPECT_NE(text.str().find(std::string(label) + "=\""), std::string::npos) << label;
}

}  // namespace
}  // namespace kestu::fleet
