/*
 * Feeds arbitrary bytes to DecodeBasicAuth as a header value. A refusal ends the run; accepted
 * credentials must keep to the rules below and survive being encoded and decoded again.
 */
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_init.h"
#include "lib/web/basic_auth.h"

namespace web = kestu::web;

namespace {

// Packs up to three bytes into 24 bits and writes them as four 6-bit digits, with '=' for each
// missing byte. For "a:" the bits are 0x613A00, the digits 24, 19 and 40, and the result "YTo=".
std::string EncodeBase64(std::string_view in) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < in.size(); i += 3) {
    // Without the cast, a negative char would sign-extend and set bits outside its own eight.
    unsigned bits = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) bits |= static_cast<unsigned char>(in[i + 1]) << 8;
    if (i + 2 < in.size()) bits |= static_cast<unsigned char>(in[i + 2]);
    out += kAlphabet[(bits >> 18) & 63];
    out += kAlphabet[(bits >> 12) & 63];
    out += i + 1 < in.size() ? kAlphabet[(bits >> 6) & 63] : '=';
    out += i + 2 < in.size() ? kAlphabet[bits & 63] : '=';
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view header(reinterpret_cast<const char*>(data), size);
  auto got = web::DecodeBasicAuth(header);
  if (!got) return 0;
  FUZZ_CHECK(got->user.find(':') == std::string::npos);
  // crypt(3) would read a password only up to a NUL: none gets through.
  FUZZ_CHECK(got->user.find('\0') == std::string::npos);
  FUZZ_CHECK(got->password.find('\0') == std::string::npos);
  // What was decoded encodes back to a header that decodes to the same credentials.
  auto again = web::DecodeBasicAuth("Basic " + EncodeBase64(got->user + ":" + got->password));
  FUZZ_CHECK(again && again->user == got->user && again->password == got->password);
  return 0;
}
