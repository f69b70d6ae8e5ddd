/*
 * Decides from an Accept-Encoding value whether a client takes gzip, and compresses a body in one
 * step. AcceptsGzip splits the value at commas and lets Weight read the parameters after each
 * coding's first semicolon. The two public functions are independent, so the caller must ask the
 * first before sending what the second returns.
 */
#include "lib/web/gzip.h"

#include <zlib.h>

#include <cctype>
#include <charconv>
#include <string>

#include "lib/text/space.h"

namespace kestu::web {
namespace {

// The weight of one "coding;q=..." element; 1 without one, 0 for a weight it cannot read.
double Weight(std::string_view params) {
  while (!params.empty()) {
    auto semicolon = params.find(';');
    std::string_view param = text::TrimAsciiSpace(params.substr(0, semicolon));
    params = semicolon == std::string_view::npos ? "" : params.substr(semicolon + 1);
    if (param.size() < 2 || std::tolower(static_cast<unsigned char>(param[0])) != 'q' ||
        param[1] != '=')
      continue;
    std::string_view value = param.substr(2);
    double q = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), q);
    // The whole value must be a number: "0.5" gives 0.5, while "abc" or "1x" gives 0 and so
    // refuses the coding.
    return ec == std::errc{} && end == value.data() + value.size() ? q : 0;
  }
  return 1;
}

}  // namespace

bool AcceptsGzip(std::string_view accept_encoding) {
  // Kept apart so that a named coding beats the wildcard in either order: "gzip; q=0.0, *" sets
  // gzip to 0 and any to 1, and the answer is no.
  std::optional<double> gzip, any;
  while (!accept_encoding.empty()) {
    auto comma = accept_encoding.find(',');
    std::string_view element = accept_encoding.substr(0, comma);
    accept_encoding = comma == std::string_view::npos ? "" : accept_encoding.substr(comma + 1);
    auto semicolon = element.find(';');
    const std::string coding = text::AsciiLower(text::TrimAsciiSpace(element.substr(0, semicolon)));
    double q = semicolon == std::string_view::npos ? 1 : Weight(element.substr(semicolon + 1));
    if (coding == "gzip" || coding == "x-gzip") gzip = q;
    if (coding == "*") any = q;
  }
  if (gzip) return *gzip > 0;
  return any && *any > 0;
}

std::optional<std::string> Gzip(std::string_view body) {
  z_stream z{};
  // 15 window bits, plus 16 for the gzip wrapper rather than zlib's.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return std::nullopt;
  // deflateBound gives the worst case for this stream, so a single deflate call with Z_FINISH has
  // room to end it.
  std::string out(deflateBound(&z, static_cast<uLong>(body.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  z.avail_in = static_cast<uInt>(body.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  // Cuts off the unused room; total_out is read while the stream is still set up.
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

}  // namespace kestu::web
