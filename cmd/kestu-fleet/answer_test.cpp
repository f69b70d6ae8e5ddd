/*
 * Feeds hand-written reply bodies to ParseAnswer and checks the samples, warnings or error text
 * that come back. The first tests cover good vectors and scalars and the cleaning of texts; the
 * later ones cover refusals, the limits and the length of errors. No server is needed, as the
 * parser takes a plain string.
 */
#include "cmd/kestu-fleet/answer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kestu::fleet {
namespace {

using ::testing::HasSubstr;

// The four series cover a plain number, two values that are no figure, an empty label set and
// exponent notation: "-1e3" must read as -1000.
TEST(Answer, ReadsAVectorWithItsLabelsAndValues) {
  auto a = ParseAnswer(R"({"status":"success","data":{"resultType":"vector","result":[
      {"metric":{"instance":"h1:9448","job":"kestu"},"value":[1700000000.5,"0.25"]},
      {"metric":{"instance":"h2:9448"},"value":[1700000000.5,"NaN"]},
      {"metric":{},"value":[1700000000.5,"+Inf"]},
      {"metric":{"instance":"h3"},"value":[1700000000.5,"-1e3"]}]}})");
  ASSERT_TRUE(a) << a.error();
  ASSERT_EQ(a->samples.size(), 4u);
  EXPECT_EQ(LabelValue(a->samples[0].labels, "instance"), "h1:9448");
  EXPECT_EQ(LabelValue(a->samples[0].labels, "job"), "kestu");
  // A label the series lacks reads as empty text, not as a failure.
  EXPECT_EQ(LabelValue(a->samples[0].labels, "dcu"), "");
  EXPECT_EQ(a->samples[0].value, 0.25);
  // Not a figure: unknown, never 0.
  EXPECT_EQ(a->samples[1].value, std::nullopt);
  EXPECT_EQ(a->samples[2].value, std::nullopt);
  EXPECT_EQ(a->samples[3].value, -1000);
  EXPECT_TRUE(a->warnings.empty());
}

TEST(Answer, ReadsAScalarAndTheWarnings) {
  auto a = ParseAnswer(R"({"status":"success","warnings":["partial answer","x\u001b[2J"],
      "data":{"resultType":"scalar","result":[1700000000,"7"]}})");
  ASSERT_TRUE(a) << a.error();
  ASSERT_EQ(a->samples.size(), 1u);
  EXPECT_EQ(a->samples[0].value, 7);
  EXPECT_EQ(a->warnings, (std::vector<std::string>{"partial answer", "x?[2J"}));
}

// Label texts reach the screen: no control character or broken UTF-8 gets through.
TEST(Answer, CleansLabelTexts) {
  auto a = ParseAnswer(
      "{\"status\":\"success\",\"data\":{\"resultType\":\"vector\",\"result\":[{\"metric\":"
      "{\"instance\":\"evil\\u001b]0;title\\u0007\",\"user\":\"\\u009b\"},\"value\":[1,\"1\"]}]}}");
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(LabelValue(a->samples[0].labels, "instance"), "evil?]0;title?");
  EXPECT_EQ(LabelValue(a->samples[0].labels, "user"), "?");
}

// Each case pairs a body with a piece of the expected error. "[1,2]" is valid JSON but no object,
// so it gets the same text as broken JSON. The last body holds a raw 0xff byte, which is not valid
// UTF-8, so the parser refuses it before any label is read.
TEST(Answer, RefusesWhatIsNoGoodAnswer) {
  struct Case {
    const char* body;
    const char* error;
  } cases[] = {
      {R"({"status":"error","errorType":"bad_data","error":"parse error at char 3"})",
       "bad_data: parse error at char 3"},
      {R"({"status":"error"})", "error: no reason given"},
      {"<html>502 Bad Gateway</html>", "the answer is no JSON"},
      {"", "the answer is no JSON"},
      {"[1,2]", "the answer is no JSON"},
      {R"({"status":"success"})", "no data"},
      {R"({"status":"pending","data":{}})", "no status \"success\""},
      {R"({"status":"success","data":{"resultType":"matrix","result":[]}})",
       "of type \"matrix\", not a vector"},
      {R"({"status":"success","data":{"resultType":"vector","result":{}}})", "not a list"},
      {R"({"status":"success","data":{"resultType":"vector","result":[{"metric":{}}]}})",
       "has no value"},
      {R"({"status":"success","data":{"resultType":"vector","result":[{"value":[1,2]}]}})",
       "not [time, \"number\"]"},
      {R"({"status":"success","data":{"resultType":"vector","result":[{"value":[1,"12abc"]}]}})",
       "no number: \"12abc\""},
      {R"({"status":"success","data":{"resultType":"vector","result":[{"metric":{"a":1},"value":[1,"1"]}]}})",
       "label value is not a text"},
      {R"({"status":"success","data":{"resultType":"vector","result":[)", "no JSON"},
      {"{\"status\":\"success\",\"data\":{\"resultType\":\"vector\",\"result\":[{\"metric\":"
       "{\"user\":\"\xff\"},\"value\":[1,\"1\"]}]}}",
       "no JSON"},
  };
  for (const Case& c : cases) {
    // Names the body in a failure message, as the cases share the same assertions.
    SCOPED_TRACE(c.body);
    auto a = ParseAnswer(c.body);
    // Must stop the test here: calling error() on a result that holds a value is undefined.
    ASSERT_FALSE(a);
    EXPECT_THAT(a.error(), HasSubstr(c.error));
  }
}

// Both limits are inclusive: a body of exactly max_bytes with five series passes at max_series 5
// and fails at 4.
TEST(Answer, BoundsItsSizeAndSeries) {
  std::string body = R"({"status":"success","data":{"resultType":"vector","result":[)";
  for (int i = 0; i < 5; ++i)
    body += std::string(i ? "," : "") + R"({"metric":{},"value":[1,"1"]})";
  body += "]}}";
  EXPECT_TRUE(ParseAnswer(body, {.max_bytes = body.size(), .max_series = 5}));
  auto series = ParseAnswer(body, {.max_bytes = body.size(), .max_series = 4});
  ASSERT_FALSE(series);
  EXPECT_EQ(series.error(), "the answer holds 5 series, more than the 4 accepted");
  // Ten bytes is less than the body, so the size check answers before any JSON is parsed.
  auto bytes = ParseAnswer(body, {.max_bytes = 10, .max_series = 5});
  ASSERT_FALSE(bytes);
  EXPECT_THAT(bytes.error(), HasSubstr("more than the 10 accepted"));
}

// A long error text from the server is cut to one screen line.
TEST(Answer, CutsTheServersErrorShort) {
  // The reason is cut from 5000 to 200 bytes; with "execution: " before it the error is 211 bytes,
  // under the 300 tested below.
  const std::string body =
      R"({"status":"error","errorType":"execution","error":")" + std::string(5000, 'x') + "\"}";
  auto a = ParseAnswer(body);
  ASSERT_FALSE(a);
  EXPECT_LT(a.error().size(), 300u);
}

}  // namespace
}  // namespace kestu::fleet
