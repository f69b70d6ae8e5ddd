#pragma once

// libcurl, opened on first use instead of linked: it brings the TLS and authentication
// libraries with it, several megabytes of resident pages that a program which never reaches a
// daemon should not carry.

// Types and constants only: the functions are reached through CurlApi.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <expected>
#include <string>

namespace kestu::http {

// The two forms of the protocol restriction, by number: libcurl before 7.85 has no name for
// the first (a list of scheme names), and later releases deprecate the second (a bit mask).
inline constexpr auto kOptProtocolsStr = static_cast<CURLoption>(CURLOPTTYPE_OBJECTPOINT + 318);
inline constexpr auto kOptProtocols = static_cast<CURLoption>(CURLOPTTYPE_LONG + 181);
#if LIBCURL_VERSION_NUM >= 0x075500
static_assert(kOptProtocolsStr == CURLOPT_PROTOCOLS_STR);
#endif

struct CurlApi {
  CURL* (*easy_init)() = nullptr;
  void (*easy_cleanup)(CURL*) = nullptr;
  void (*easy_reset)(CURL*) = nullptr;
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
  CURLcode (*easy_perform)(CURL*) = nullptr;
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
  const char* (*easy_strerror)(CURLcode) = nullptr;
};

// The library, loaded and globally initialised once, whatever thread asks first; the same
// answer every call afterwards.
const std::expected<const CurlApi*, std::string>& Curl();

}  // namespace kestu::http
