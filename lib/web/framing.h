#pragma once

// The checks of a request's header fields that the HTTP library leaves to its user: how the
// body is framed, and the fields a server must refuse. Two parties that read one request
// differently (a proxy and this server) are how a second request gets smuggled inside the
// first, so every doubt is refused, and the connection closed after the answer.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestu::web {

// One header field as it came, its value possibly holding bytes a C string would cut at.
struct HeaderField {
  std::string_view name;
  std::string_view value;
};

struct Refused {
  int status = 400;
  std::string reason;
};

// How the body of an acceptable request is framed.
struct Framing {
  std::optional<std::size_t> content_length;  // nothing without a Content-Length
  bool chunked = false;
};

// Refuses a field name that is not a token (a space before the colon), a value that holds a
// NUL or another control byte, a second Host, a missing Host in HTTP/1.1, Content-Length
// values that disagree or are not numbers, Transfer-Encoding beside Content-Length or in
// HTTP/1.0 (400), and any transfer coding but "chunked" alone (501).
std::expected<Framing, Refused> CheckFields(std::span<const HeaderField> fields, bool http11);

// Whether a request target, as sent and before any unescaping, holds no white space and no
// control byte: readers that split the request line at different spaces read different
// requests. Bytes above 0x7f pass, as clients send UTF-8 paths unescaped.
bool IsRequestTarget(std::string_view target);

}  // namespace kestu::web
