#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestu::text {

// The six ASCII white-space characters: space, "\t", "\n", "\v", "\f" and "\r".
bool IsAsciiSpace(char c);
// `s` without ASCII white space at either end.
std::string_view TrimAsciiSpace(std::string_view s);
// The pieces between runs of ASCII white space; white space at either end gives no piece.
std::vector<std::string_view> AsciiFields(std::string_view s);

// White space as Unicode counts it: the ASCII six and U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F and U+3000 in UTF-8. A cut-off sequence is not white space.
// `s` without such white space at either end.
std::string_view TrimSpace(std::string_view s);
// The pieces between runs of Unicode white space; white space at either end gives no piece.
std::vector<std::string_view> Fields(std::string_view s);

// `s` without any `c` at either end.
std::string_view TrimChar(std::string_view s, char c);

// `s` with "A".."Z" in lower case and every other byte as it is.
std::string AsciiLower(std::string_view s);

}  // namespace kestu::text
