/*
 * Checks the header decision against a table of values, and the compressor by unpacking its output
 * with zlib and comparing it with the input.
 */
#include "lib/web/gzip.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace kestu::web {
namespace {

TEST(AcceptsGzip, Values) {
  const std::pair<const char*, bool> cases[] = {
      {"gzip", true},
      {"GZip", true},
      {"deflate, gzip;q=0.5", true},
      {"x-gzip", true},
      {"*", true},
      {"gzip;q=0", false},
      {"gzip; q=0.0, *", false},  // named beats the wildcard
      {"*;q=0", false},
      {"identity", false},
      {"", false},
      {"gzipx", false},
      {"gzip;q=abc", false},
  };
  for (const auto& [header, accepts] : cases) EXPECT_EQ(AcceptsGzip(header), accepts) << header;
}

TEST(Gzip, RoundTrips) {
  std::string body;
  // Lines that differ only in a number compress well, so a fifth of the size is an easy bound.
  for (int i = 0; i < 2000; ++i)
    body += "kestu_dcu_temperature_celsius{dcu=\"" + std::to_string(i) + "\"} 41\n";
  auto packed = Gzip(body);
  ASSERT_TRUE(packed);
  EXPECT_LT(packed->size(), body.size() / 5);
  ASSERT_GE(packed->size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>((*packed)[0]), 0x1f);  // the gzip magic
  EXPECT_EQ(static_cast<unsigned char>((*packed)[1]), 0x8b);

  z_stream z{};
  ASSERT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
  // The 16 spare bytes let output that is too long show up as a difference in the comparison.
  std::string back(body.size() + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(packed->data());
  z.avail_in = static_cast<uInt>(packed->size());
  z.next_out = reinterpret_cast<Bytef*>(back.data());
  z.avail_out = static_cast<uInt>(back.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  back.resize(z.total_out);
  inflateEnd(&z);
  EXPECT_EQ(back, body);
  // An empty body still gives a gzip stream, with header and trailer; this checks that a value is
  // present.
  EXPECT_TRUE(Gzip(""));
}

}  // namespace
}  // namespace kestu::web
