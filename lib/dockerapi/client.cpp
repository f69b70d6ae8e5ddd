/*
 * Turns container queries into GET requests to a Docker daemon, and the answers into checked
 * values or error texts. The list, inspect and top queries go through GetJson, which settles the
 * API version through Negotiate, puts it in front of the path and turns away statuses outside 200
 * to 299 before it decodes the body. Ping stays outside that route, because its answer is what the
 * version is negotiated from. Rejected ids, error bodies and parser messages pass through
 * text::Sanitize before they enter an error text.
 */
#include "lib/dockerapi/client.h"

#include <algorithm>
#include <cctype>

#include "lib/dockerapi/version.h"
#include "lib/text/sanitize.h"

namespace kestu::dockerapi {
namespace {

using nlohmann::json;

// Limit in bytes for a raw body quoted in an error; a "message" field sent by the daemon is not
// cut by it.
constexpr size_t kMaxMessage = 200;

// Quotes at most 80 bytes, so an oversized id cannot flood the message; substr(0, 80) also holds
// for shorter and empty ids.
std::string InvalidId(std::string_view id) {
  return "invalid container id \"" + text::Sanitize(id.substr(0, 80)) + "\"";
}

// The parser throws on malformed input; its exception ends here, so callers only have an error
// value to handle.
std::expected<json, std::string> Decode(std::string_view body, std::string_view what) {
  try {
    return json::parse(body);
  } catch (const json::exception& e) {
    return std::unexpected("decoding " + std::string(what) + ": " + text::Sanitize(e.what()));
  }
}

bool IsStringArray(const json& v) {
  if (!v.is_array()) return false;
  for (const auto& e : v)
    if (!e.is_string()) return false;
  return true;
}

// Needs a value that IsStringArray has accepted: get<std::string>() throws on an element of
// another type, and DecodeTop catches nothing.
std::vector<std::string> Strings(const json& v) {
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& e : v) out.push_back(e.get<std::string>());
  return out;
}

// A missing or null Titles or Processes leaves that list empty, while a value of the wrong type
// fails the whole decode. Row lengths are not compared with the number of titles, so users of Top
// must not index one by the size of the other.
std::expected<Top, std::string> DecodeTop(const json& v, std::string_view what) {
  auto fail = [&](std::string_view why) {
    return std::unexpected("decoding " + std::string(what) + ": " + std::string(why));
  };
  if (!v.is_object()) return fail("not an object");
  Top top;
  if (auto t = v.find("Titles"); t != v.end() && !t->is_null()) {
    if (!IsStringArray(*t)) return fail("Titles is not a list of texts");
    top.titles = Strings(*t);
  }
  if (auto p = v.find("Processes"); p != v.end() && !p->is_null()) {
    if (!p->is_array()) return fail("Processes is not a list");
    for (const auto& row : *p) {
      if (!IsStringArray(row)) return fail("a process row is not a list of texts");
      top.processes.push_back(Strings(row));
    }
  }
  return top;
}

}  // namespace

// The lambda takes unsigned char because isxdigit is undefined for negative values, which bytes
// above 127 become where char is signed.
bool IsContainerId(std::string_view id) {
  return id.size() >= 12 && id.size() <= 64 &&
         std::ranges::all_of(id, [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// A body that is not JSON, or whose "message" is missing, empty or not a text, is quoted raw
// instead. An empty body leaves just the status, as in "daemon answered 502".
std::string ErrorMessage(long status, std::string_view body) {
  std::string message;
  try {
    json v = json::parse(body);
    if (v.is_object() && v.contains("message") && v["message"].is_string())
      message = v["message"].get<std::string>();
  } catch (const json::exception&) {  // NOLINT(bugprone-empty-catch): the raw body is used below
  }
  if (message.empty()) {
    message = std::string(body.substr(0, kMaxMessage));
    // Runs before the emptiness check below, so a body of nothing but line breaks adds no dangling
    // colon.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
      message.pop_back();
  }
  std::string out = "daemon answered " + std::to_string(status);
  if (!message.empty()) out += ": " + text::Sanitize(message);
  return out;
}

std::expected<std::unique_ptr<Client>, std::string> Client::FromEnv(TransportOptions options) {
  auto config = ConfigFromEnvironment(ReadEnvironment());
  if (!config) return std::unexpected(config.error());
  return FromConfig(std::move(*config), std::move(options));
}

std::unique_ptr<Client> Client::FromConfig(Config config, TransportOptions options) {
  // The constructor is private, which std::make_unique could not call.
  return std::unique_ptr<Client>(new Client(std::move(config), std::move(options)));
}

// `config` is copied into config_ and then moved into transport_. Members are initialised in the
// order of their declaration, so config_ must stay declared before transport_.
Client::Client(Config config, TransportOptions options)
    : config_(config), transport_(std::move(config), std::move(options)), version_(kMaxAPIVersion) {
  if (config_.fixed_version) {
    version_ = *config_.fixed_version;
    negotiated_ = true;
  }
}

// The path carries no version, as none may be agreed yet. The status is not looked at; only a
// transport failure is an error.
std::expected<std::string, std::string> Client::Ping() {
  auto response = transport_.Get("/_ping");
  if (!response) return std::unexpected(response.error());
  auto header = response->headers.find("api-version");
  return header == response->headers.end() ? std::string() : header->second;
}

std::expected<void, std::string> Client::Negotiate() {
  // The flag is set by a fixed version in the constructor or by a ping that got through. A failed
  // ping leaves it unset, so the next query tries again.
  if (negotiated_) return {};
  // A daemon that answers the ping with an error status still serves requests; only a
  // daemon that cannot be reached at all ends the query here.
  auto announced = Ping();
  if (!announced) return std::unexpected(announced.error());
  version_ = std::string(NegotiatedVersion(*announced));
  negotiated_ = true;
  return {};
}

std::expected<json, std::string> Client::GetJson(const std::string& path, std::string_view what) {
  if (auto ok = Negotiate(); !ok) return std::unexpected(ok.error());
  // `path` must start with "/": version "1.30" and "/containers/json" give
  // "/v1.30/containers/json".
  auto response = transport_.Get("/v" + version_ + path);
  if (!response) return std::unexpected(response.error());
  if (response->status < 200 || response->status >= 300)
    return std::unexpected(std::string(what) + ": " +
                           ErrorMessage(response->status, response->body));
  return Decode(response->body, what);
}

std::expected<std::vector<json>, std::string> Client::ContainerList() {
  auto v = GetJson("/containers/json", "container list");
  if (!v) return std::unexpected(v.error());
  if (!v->is_array()) return std::unexpected(std::string("decoding container list: not a list"));
  std::vector<json> out;
  for (auto& entry : *v) {
    if (!entry.is_object())
      return std::unexpected(std::string("decoding container list: an entry is not an object"));
    // The decoded list is local and dropped on return, so its entries can be moved out instead of
    // copied.
    out.push_back(std::move(entry));
  }
  return out;
}

std::expected<json, std::string> Client::ContainerInspect(std::string_view id) {
  // The check comes before the id is joined into a path, so a bad id causes no request, not even
  // the ping.
  if (!IsContainerId(id)) return std::unexpected(InvalidId(id));
  std::string what = "inspecting container " + std::string(id);
  auto v = GetJson("/containers/" + std::string(id) + "/json", what);
  if (!v) return std::unexpected(v.error());
  if (!v->is_object()) return std::unexpected("decoding " + what + ": not an object");
  return v;
}

std::expected<Top, std::string> Client::ContainerTop(std::string_view id) {
  if (!IsContainerId(id)) return std::unexpected(InvalidId(id));
  std::string what = "processes of container " + std::string(id);
  auto v = GetJson("/containers/" + std::string(id) + "/top", what);
  if (!v) return std::unexpected(v.error());
  return DecodeTop(*v, what);
}

}  // namespace kestu::dockerapi
