#pragma once

// gzip for answers whose client says it takes it: a page of metrics shrinks about tenfold.

#include <optional>
#include <string>
#include <string_view>

namespace kestu::web {

// Whether an Accept-Encoding header value accepts gzip ("gzip", "*", not "gzip;q=0").
bool AcceptsGzip(std::string_view accept_encoding);

// `body` in the gzip format; nothing if zlib fails.
std::optional<std::string> Gzip(std::string_view body);

}  // namespace kestu::web
