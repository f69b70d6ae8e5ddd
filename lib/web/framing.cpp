/*
 * Decides whether the header fields of a request are acceptable and how its body is framed.
 * CheckFields first checks the form of each field while counting Host and noting
 * Transfer-Encoding, then lets ContentLength and Chunked each go over the fields again for their
 * own header. The first failed check ends the work with a status and a reason. Nothing is copied
 * or kept: the views must stay valid during the call.
 */
#include "lib/web/framing.h"

#include <strings.h>

#include <algorithm>
#include <charconv>

namespace kestu::web {
namespace {

bool IsTokenChar(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool IsToken(std::string_view text) {
  if (text.empty()) return false;
  for (unsigned char c : text)
    if (!IsTokenChar(c)) return false;
  return true;
}

// Tab, space, visible characters and bytes above 0x7f (UTF-8 and older texts) are allowed.
bool IsFieldValue(std::string_view text) {
  // The unsigned type matters: as signed char, bytes above 0x7f would be negative and refused as
  // control characters.
  for (unsigned char c : text)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  return true;
}

// Sizes are compared first because strncasecmp stops at the field's length: "Ho" would otherwise
// match "host". The view need not end in a NUL.
bool Named(const HeaderField& field, const char* name) {
  return field.name.size() == std::char_traits<char>::length(name) &&
         strncasecmp(field.name.data(), name, field.name.size()) == 0;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Every Content-Length must be the same whole number: a proxy in front might read another
// one than we do.
std::expected<std::optional<std::size_t>, Refused> ContentLength(
    std::span<const HeaderField> fields) {
  std::optional<std::size_t> length;
  for (const HeaderField& field : fields) {
    if (!Named(field, "content-length")) continue;
    std::string_view text = Trimmed(field.value);
    std::size_t n = 0;
    // from_chars takes no sign or leading space for an unsigned type, and the end must be reached,
    // so "+5", "-1" and "5, 5" are refused, as is a number too large for size_t.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() ||
        (length && *length != n))
      return std::unexpected(Refused{400, "Bad Request: conflicting Content-Length"});
    length = n;
  }
  return length;
}

// The codings of every Transfer-Encoding field, in order, must be "chunked" alone: the body of
// a request with any other coding cannot be framed, and reading on would hang until the client
// gives up.
std::expected<bool, Refused> Chunked(std::span<const HeaderField> fields) {
  // Counted across all the fields, so two fields with one coding each equal one field that lists
  // both.
  int codings = 0;
  bool chunked = true;
  for (const HeaderField& field : fields) {
    if (!Named(field, "transfer-encoding")) continue;
    std::string_view rest = field.value;
    while (!rest.empty()) {
      auto comma = rest.find(',');
      std::string_view coding = Trimmed(rest.substr(0, comma));
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      // Empty list elements do not count: ", chunked" is one coding.
      if (coding.empty()) continue;
      ++codings;
      // The comparison covers only coding.size() characters, so "chunk" would pass without the
      // length check.
      chunked = chunked && strncasecmp(coding.data(), "chunked", coding.size()) == 0 &&
                coding.size() == 7;
    }
    if (codings == 0) return std::unexpected(Refused{400, "Bad Request: empty Transfer-Encoding"});
  }
  if (codings == 0) return false;
  // "gzip, chunked" counts two codings and gets 501, and so does "chunked, chunked".
  if (codings > 1 || !chunked)
    return std::unexpected(Refused{501, "Not Implemented: transfer coding"});
  return true;
}

}  // namespace

bool IsRequestTarget(std::string_view target) {
  return !target.empty() &&
         std::ranges::none_of(target, [](unsigned char c) { return c <= ' ' || c == 0x7f; });
}

std::expected<Framing, Refused> CheckFields(std::span<const HeaderField> fields, bool http11) {
  int hosts = 0;
  bool transfer_encoding = false;
  for (const HeaderField& field : fields) {
    if (!IsToken(field.name))
      return std::unexpected(Refused{400, "Bad Request: malformed header name"});
    if (!IsFieldValue(field.value))
      return std::unexpected(Refused{400, "Bad Request: control character in a header"});
    hosts += Named(field, "host") ? 1 : 0;
    transfer_encoding = transfer_encoding || Named(field, "transfer-encoding");
  }
  if (hosts > 1) return std::unexpected(Refused{400, "Bad Request: more than one Host header"});
  if (http11 && hosts == 0) return std::unexpected(Refused{400, "Bad Request: no Host header"});
  auto length = ContentLength(fields);
  if (!length) return std::unexpected(length.error());
  // *length is the optional, not the number, so even "Content-Length: 0" conflicts with
  // Transfer-Encoding.
  if (transfer_encoding && *length)
    return std::unexpected(Refused{400, "Bad Request: both Content-Length and Transfer-Encoding"});
  if (transfer_encoding && !http11)
    return std::unexpected(Refused{400, "Bad Request: Transfer-Encoding in HTTP/1.0"});
  auto chunked = Chunked(fields);
  if (!chunked) return std::unexpected(chunked.error());
  return Framing{*length, *chunked};
}

}  // namespace kestu::web
