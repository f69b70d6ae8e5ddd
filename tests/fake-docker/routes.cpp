/*
 * Turns a request target and the JSON state into a reply, with no sockets involved. `Route` drops
 * the query, splits off the version prefix, answers the ping, refuses versions out of range, and
 * then builds the container list or hands one container's request to `Container`. The mode alters
 * the result in two places: Vanish hides one container from inspect, and Garbage breaks the body
 * of a successful container answer. The state is only read, so connection threads can share it.
 */
#include "tests/fake-docker/routes.h"

#include <cstdlib>

namespace fakedocker {
namespace {

using nlohmann::json;

// `Containers` returns a reference, so its fallback needs an object that outlives the call.
const json kEmpty = json::array();

const json& Containers(const json& state) {
  auto it = state.find("containers");
  return it != state.end() && it->is_array() ? *it : kEmpty;
}

std::string PercentDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Decodes only when two characters follow the percent sign: "a%20b" becomes "a b", while a
    // cut-off "%2" at the end is copied unchanged.
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::strtol(std::string(s.substr(i + 1, 2)).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

Reply Json(int status, const json& body) { return Reply{status, body.dump(), std::nullopt}; }

// Splits "/v1.43/containers/json" into "1.43" and "/containers/json"; an unversioned path
// gives an empty version.
std::pair<std::string_view, std::string_view> SplitVersion(std::string_view path) {
  // For "/v1.43/containers/json" the second slash is at 6, so the version is the 4 characters from
  // 2. "/version" has no second slash and counts as unversioned. Both views point into the
  // caller's text.
  if (path.size() > 2 && path[0] == '/' && path[1] == 'v') {
    size_t next = path.find('/', 1);
    if (next != std::string_view::npos) return {path.substr(2, next - 2), path.substr(next)};
  }
  return {{}, path};
}

// Compares as a pair of integers, because as text "1.9" would sort after "1.43". A version without
// a dot becomes {0, 0}.
std::pair<int, int> Numbers(std::string_view version) {
  size_t dot = version.find('.');
  if (dot == std::string_view::npos) return {0, 0};
  return {std::atoi(std::string(version.substr(0, dot)).c_str()),
          std::atoi(std::string(version.substr(dot + 1)).c_str())};
}

// An absent, null or non-string value gives an empty string, which `VersionRefusal` takes as "no
// bound".
std::string StateText(const json& state, const char* key) {
  auto v = state.find(key);
  return v != state.end() && v->is_string() ? v->get<std::string>() : std::string();
}

// Refuses a request version outside the daemon's range, in the words current engines use.
std::optional<Reply> VersionRefusal(const json& state, std::string_view version) {
  if (version.empty()) return std::nullopt;
  std::string v(version);
  std::string min = StateText(state, "min_api_version");
  std::string max = StateText(state, "api_version");
  // The bounds themselves are accepted: with a minimum of 1.44, a request for 1.43 is refused and
  // one for 1.44 passes.
  if (!min.empty() && Numbers(v) < Numbers(min))
    return Json(
        400, {{"message", "client version " + v + " is too old. Minimum supported API version is " +
                              min + ", please upgrade your client to a newer version"}});
  if (!max.empty() && Numbers(v) > Numbers(max))
    return Json(400, {{"message", "client version " + v +
                                      " is too new. Maximum supported API version is " + max}});
  return std::nullopt;
}

// "top" and "inspect" feed the other two endpoints, so they are left out of the list entry.
json ListEntry(const json& c) {
  json entry = c;
  entry.erase("top");
  entry.erase("inspect");
  return entry;
}

json InspectRecord(const json& c) {
  json names = c.value("Names", json::array());
  json record = {{"Id", c.value("Id", "")},
                 {"Name", names.empty() ? json("") : names[0]},
                 {"State", {{"Status", "running"}, {"Running", true}}}};
  // `update` replaces whole top-level keys, so a "State" given in the state file must be complete:
  // the default "Running" is not merged into it.
  if (auto extra = c.find("inspect"); extra != c.end()) record.update(*extra);
  return record;
}

Reply NoSuch(const std::string& id) { return Json(404, {{"message", "No such container: " + id}}); }

Reply Container(const json& state, Mode mode, const std::string& id, std::string_view what) {
  const json& all = Containers(state);
  for (size_t i = 0; i < all.size(); ++i) {
    const json& c = all[i];
    if (c.value("Id", "") != id) continue;
    if (what == "json")
      return mode == Mode::Vanish && i == 1 ? NoSuch(id) : Json(200, InspectRecord(c));
    return Json(200, c.value("top", json{{"Titles", json::array()}, {"Processes", json::array()}}));
  }
  return NoSuch(id);
}

}  // namespace

std::optional<Mode> ParseMode(std::string_view name) {
  if (name == "normal") return Mode::Normal;
  if (name == "garbage") return Mode::Garbage;
  if (name == "hang") return Mode::Hang;
  if (name == "vanish") return Mode::Vanish;
  if (name == "close") return Mode::Close;
  return std::nullopt;
}

Reply Route(const json& state, Mode mode, std::string_view target) {
  auto [version, path] = SplitVersion(target.substr(0, target.find('?')));
  // Answered before the version check, so a client can ask for the API version even with a prefix
  // that would be refused.
  if (path == "/_ping") {
    Reply r{200, "OK", std::string("1.43")};
    if (auto v = state.find("api_version"); v != state.end())
      r.apiVersion = v->is_string() ? std::optional(v->get<std::string>()) : std::nullopt;
    return r;
  }
  if (auto refusal = VersionRefusal(state, version)) return *refusal;
  Reply reply;
  if (path == "/containers/json") {
    json list = json::array();
    for (const auto& c : Containers(state)) list.push_back(ListEntry(c));
    reply = Json(200, list);
  } else if (path.starts_with("/containers/")) {
    // 12 is the length of "/containers/". For "/containers/ab%2Fc/top" the last slash separates
    // "top", and the id decodes to "ab/c"; decoding after the split keeps an encoded slash inside
    // the id.
    std::string_view rest = path.substr(12);
    size_t slash = rest.rfind('/');
    std::string_view what = slash == std::string_view::npos ? "" : rest.substr(slash + 1);
    if (slash == std::string_view::npos || (what != "json" && what != "top"))
      return Json(404, {{"message", "page not found"}});
    reply = Container(state, mode, PercentDecode(rest.substr(0, slash)), what);
  } else {
    return Json(404, {{"message", "page not found"}});
  }
  // The JSON is cut off on purpose, but the content length is computed later from this body, so
  // the HTTP message itself stays well formed.
  if (mode == Mode::Garbage && reply.status == 200) reply.body = "{\"Id\": \"abc\", [";
  return reply;
}

}  // namespace fakedocker
