/*
 * Opens libcurl with dlopen, resolves its functions into one static table and runs the global
 * initialisation before the table is handed out. Curl() keeps the outcome in a function-local
 * static, so the first caller does the work, concurrent callers wait for it, and a failure is
 * remembered like a success and not retried.
 */
#include "lib/http/curl_loader.h"

#include <dlfcn.h>

namespace kestu::http {
namespace {

template <typename Fn>
bool Bind(void* lib, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(::dlsym(lib, name));
  return fn != nullptr;
}

std::expected<const CurlApi*, std::string> Load() {
  // RTLD_NOW makes unresolved symbols fail here, where the error can be reported, instead of at
  // some later call.
  void* lib = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    const char* why = ::dlerror();
    return std::unexpected(std::string("cannot load libcurl: ") +
                           (why != nullptr ? why : "unknown error"));
  }
  // Kept for the life of the process: the TLS libraries behind it cannot be unloaded safely.
  static CurlApi api;
  CURLcode (*global_init)(long) = nullptr;
  // The chain stops at the first missing name and leaves later pointers null, so the table must
  // not be returned then.
  bool ok = Bind(lib, "curl_global_init", global_init) &&
            Bind(lib, "curl_easy_init", api.easy_init) &&
            Bind(lib, "curl_easy_cleanup", api.easy_cleanup) &&
            Bind(lib, "curl_easy_reset", api.easy_reset) &&
            Bind(lib, "curl_easy_setopt", api.easy_setopt) &&
            Bind(lib, "curl_easy_perform", api.easy_perform) &&
            Bind(lib, "curl_easy_getinfo", api.easy_getinfo) &&
            Bind(lib, "curl_easy_strerror", api.easy_strerror);
  if (!ok) return std::unexpected("cannot load libcurl: a function is missing");
  if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
    return std::unexpected("cannot initialise libcurl");
  return &api;
}

}  // namespace

const std::expected<const CurlApi*, std::string>& Curl() {
  static const std::expected<const CurlApi*, std::string> api = Load();
  return api;
}

}  // namespace kestu::http
