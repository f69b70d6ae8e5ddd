/*
 * Reads the web server's YAML configuration and checks it in full before handing it over.
 * LoadWebConfig reads the file and passes its text and directory to ParseWebConfig, which turns
 * YAML exceptions into error texts; ParseRoot gives each top-level section to its own parser. The
 * first error ends the parse, so a caller gets a whole configuration or a message, never a part.
 * Messages grow on the way out: the parsers name the field, and LoadWebConfig puts the file in
 * front. Text from the file or the system passes through Sanitize before it is shown.
 */
#include "lib/web/config.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <initializer_list>
#include <tuple>
#include <vector>

#include "lib/text/sanitize.h"
#include "lib/web/files.h"
#include "lib/web/tls.h"

namespace kestu::web {
namespace {

using Error = std::unexpected<std::string>;

// Fields of the shared layout this server does not implement: refused by name rather than
// silently ignored, so nobody believes a setting is in force when it is not.
constexpr std::string_view kUnsupported[] = {"client_ca"};

// The response headers an operator may add, and the values some of them are held to.
struct ExtraHeader {
  std::string_view name;
  std::array<std::string_view, 2> values;  // none given: any value
};
constexpr ExtraHeader kExtraHeaders[] = {
    {"Strict-Transport-Security", {}},
    {"X-Content-Type-Options", {"nosniff"}},
    {"X-Frame-Options", {"deny", "sameorigin"}},
    {"X-XSS-Protection", {}},
    {"Content-Security-Policy", {}},
};

bool Contains(std::initializer_list<std::string_view> names, std::string_view name) {
  for (std::string_view n : names)
    if (n == name) return true;
  return false;
}

std::string Unexpected(const std::string& field) {
  // Compares the end of the path, so "tls_server_config.client_ca" matches and
  // "tls_server_config.client_ca_file" does not.
  for (std::string_view name : kUnsupported)
    if (field.ends_with(name)) return text::Sanitize(field) + ": not supported";
  return text::Sanitize(field) + ": unknown field";
}

// A field without a value reads as an empty string, the same as one left out. Scalar() gives the
// text as written, so an unquoted 1.2 stays "1.2".
std::expected<std::string, std::string> Scalar(const YAML::Node& node, const std::string& field) {
  if (node.IsNull()) return std::string();
  if (!node.IsScalar()) return Error(field + ": must be a string");
  return node.Scalar();
}

std::expected<std::vector<std::string>, std::string> Strings(const YAML::Node& node,
                                                             const std::string& field) {
  std::vector<std::string> list;
  if (node.IsNull()) return list;
  // A single string is refused too; it is not taken as a list of one.
  if (!node.IsSequence()) return Error(field + ": must be a list of strings");
  for (const auto& item : node) {
    if (!item.IsScalar()) return Error(field + ": must be a list of strings");
    list.push_back(item.Scalar());
  }
  return list;
}

// These six spellings are accepted and no others: "TRUE", "on" and a field without a value are
// errors.
std::expected<bool, std::string> Boolean(const YAML::Node& node, const std::string& field) {
  if (node.IsScalar()) {
    const std::string& v = node.Scalar();
    if (v == "true" || v == "True" || v == "yes") return true;
    if (v == "false" || v == "False" || v == "no") return false;
  }
  return Error(field + ": must be true or false");
}

// Relative paths count from the configuration's directory, not from the working directory:
// "certs/a.pem" under "/etc/web" becomes "/etc/web/certs/a.pem". An empty name stays empty, so
// that ParseTLS can still tell that it is missing.
std::string Resolve(const std::string& file, const std::string& directory) {
  if (file.empty() || file.front() == '/' || directory.empty()) return file;
  return directory + "/" + file;
}

std::expected<TLSConfig, std::string> ParseTLS(const YAML::Node& node,
                                               const std::string& directory) {
  const std::string prefix = "tls_server_config";
  if (!node.IsMap()) return Error(prefix + ": must be a mapping");
  TLSConfig tls;
  for (const auto& entry : node) {
    // A key that is itself a list or a mapping becomes "?", which matches no field name and is
    // refused below as unknown.
    std::string key = entry.first.IsScalar() ? entry.first.Scalar() : "?";
    std::string field = prefix + "." + key;
    if (Contains({"cipher_suites", "curve_preferences", "client_allowed_sans"}, key)) {
      auto list = Strings(entry.second, field);
      if (!list) return Error(list.error());
      (key == "cipher_suites"       ? tls.cipher_suites
       : key == "curve_preferences" ? tls.curve_preferences
                                    : tls.client_allowed_sans) = std::move(*list);
      continue;
    }
    if (key == "prefer_server_cipher_suites") {
      auto on = Boolean(entry.second, field);
      if (!on) return Error(on.error());
      tls.prefer_server_cipher_suites = *on;
      continue;
    }
    // The name is tested before the value, so an unknown field is reported as such whatever it
    // holds. A new string field needs its name here and an assignment below; with the name alone
    // it would be accepted and dropped.
    if (!Contains({"cert_file", "key_file", "cert", "key", "client_auth_type", "client_ca_file",
                   "min_version", "max_version"},
                  key))
      return Error(Unexpected(field));
    auto value = Scalar(entry.second, field);
    if (!value) return Error(value.error());
    if (key == "cert_file") tls.cert_file = Resolve(*value, directory);
    if (key == "key_file") tls.key_file = Resolve(*value, directory);
    if (key == "cert") tls.cert = *value;
    if (key == "key") tls.key = *value;
    if (key == "client_auth_type") tls.client_auth_type = *value;
    if (key == "client_ca_file") tls.client_ca_file = Resolve(*value, directory);
    if (key == "min_version") tls.min_version = *value;
    if (key == "max_version") tls.max_version = *value;
  }
  // Certificate and key each need exactly one source, a file or inline text. This waits until the
  // whole mapping is read, because the fields may come in any order.
  for (auto [file, text, name] : {std::tuple{&tls.cert_file, &tls.cert, "cert"},
                                  std::tuple{&tls.key_file, &tls.key, "key"}}) {
    if (file->empty() && text->empty()) return Error(prefix + "." + name + "_file: missing");
    if (!file->empty() && !text->empty())
      return Error(prefix + "." + name + ": give " + name + " or " + name + "_file, not both");
  }
  // A trial load: the credentials are dropped again and the settings returned, so that a file that
  // cannot be loaded is reported now as a configuration error.
  if (auto loaded = TLSCredentials::Load(tls); !loaded)
    return Error(prefix + "." + text::Sanitize(loaded.error()));
  return tls;
}

bool HeaderValueIsClean(std::string_view value) {
  // The bytes are taken as unsigned, since as negative chars those of UTF-8 text would count as
  // below 0x20. Refusing CR and LF keeps a value from starting a header line of its own; tab is
  // refused as well.
  for (unsigned char c : value)
    if (c < 0x20 || c == 0x7f) return false;
  return !value.empty();
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  // tolower is undefined for negative values other than EOF, hence the unsigned parameters.
  return a.size() == b.size() && std::ranges::equal(a, b, [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

std::expected<std::vector<std::pair<std::string, std::string>>, std::string> ParseHTTP(
    const YAML::Node& node) {
  const std::string prefix = "http_server_config";
  std::vector<std::pair<std::string, std::string>> headers;
  if (node.IsNull()) return headers;
  if (!node.IsMap()) return Error(prefix + ": must be a mapping");
  for (const auto& entry : node) {
    std::string key = entry.first.IsScalar() ? entry.first.Scalar() : "?";
    // The key is cleaned for messages alone; the comparisons below use it as written.
    std::string field = prefix + "." + text::Sanitize(key);
    if (key == "http2") {
      // A permission, not a demand: this server speaks HTTP/1.1 whatever it says.
      if (auto on = Boolean(entry.second, field); !on) return Error(on.error());
      continue;
    }
    if (key != "headers") return Error(field + ": unknown field");
    // "headers:" with nothing under it adds none and is no error.
    if (entry.second.IsNull()) continue;
    if (!entry.second.IsMap()) return Error(field + ": must be a mapping of names to values");
    for (const auto& header : entry.second) {
      std::string name = header.first.IsScalar() ? header.first.Scalar() : "?";
      std::string shown = field + "." + text::Sanitize(name);
      const ExtraHeader* known = nullptr;
      for (const ExtraHeader& h : kExtraHeaders)
        if (EqualIgnoringCase(h.name, name)) known = &h;
      if (known == nullptr) return Error(shown + ": not a header that may be set");
      auto value = Scalar(header.second, shown);
      if (!value) return Error(value.error());
      if (!HeaderValueIsClean(*value)) return Error(shown + ": empty or holds control characters");
      // An empty first value in the table means that any text will do. Otherwise one of the values
      // must match in any case: "DENY" passes for X-Frame-Options, "allowall" does not. Empty
      // places in the table are skipped.
      bool allowed = known->values[0].empty();
      for (std::string_view v : known->values)
        allowed = allowed || (!v.empty() && EqualIgnoringCase(v, *value));
      if (!allowed) return Error(shown + ": value not allowed");
      // The name goes out in the table's spelling and the value as the operator wrote it, so
      // "x-frame-options: DENY" is stored as "X-Frame-Options" with "DENY".
      headers.emplace_back(std::string(known->name), *value);
    }
  }
  return headers;
}

// Tests the outer form only: 7 characters of prefix and cost such as "$2b$10$", 22 of salt and 31
// of digest make 60. It catches a plain password put where the hash belongs.
bool LooksLikeBcrypt(std::string_view hash) {
  return hash.size() == 60 &&
         (hash.starts_with("$2a$") || hash.starts_with("$2b$") || hash.starts_with("$2y$"));
}

std::expected<std::map<std::string, std::string>, std::string> ParseUsers(const YAML::Node& node) {
  const std::string prefix = "basic_auth_users";
  std::map<std::string, std::string> users;
  if (node.IsNull()) return users;
  if (!node.IsMap()) return Error(prefix + ": must be a mapping of user names to bcrypt hashes");
  for (const auto& entry : node) {
    if (!entry.first.IsScalar() || entry.first.Scalar().empty())
      return Error(prefix + ": a user name must be a non-empty string");
    const std::string& user = entry.first.Scalar();
    std::string field = prefix + "." + text::Sanitize(user);
    // Basic authentication ends the user name at the first colon, so such a user could never log
    // in.
    if (user.find(':') != std::string::npos)
      return Error(field + ": a user name cannot hold \":\"");
    auto hash = Scalar(entry.second, field);
    if (!hash) return Error(hash.error());
    if (!LooksLikeBcrypt(*hash)) return Error(field + ": not a bcrypt hash");
    // emplace does not overwrite: should a name come twice, its first hash stays.
    users.emplace(user, *hash);
  }
  return users;
}

std::expected<WebConfig, std::string> ParseRoot(const YAML::Node& root,
                                                const std::string& directory) {
  WebConfig config;
  // An empty file is a null node and gives the defaults.
  if (root.IsNull()) return config;
  if (!root.IsMap()) return Error("the file must be a YAML mapping");
  for (const auto& entry : root) {
    std::string key = entry.first.IsScalar() ? entry.first.Scalar() : "?";
    if (key == "tls_server_config") {
      auto tls = ParseTLS(entry.second, directory);
      if (!tls) return Error(tls.error());
      config.tls = std::move(*tls);
    } else if (key == "http_server_config") {
      auto headers = ParseHTTP(entry.second);
      if (!headers) return Error(headers.error());
      config.headers = std::move(*headers);
    } else if (key == "basic_auth_users") {
      auto users = ParseUsers(entry.second);
      if (!users) return Error(users.error());
      config.basic_auth_users = std::move(*users);
    } else {
      return Error(Unexpected(key));
    }
  }
  return config;
}

// The part before the last slash: "/etc/web.yml" gives "/etc", "/web.yml" gives "/", and a bare
// "web.yml" gives ".".
std::string Directory(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::expected<WebConfig, std::string> ParseWebConfig(std::string_view yaml,
                                                     const std::string& directory) {
  try {
    // Both the loading and the walk over the nodes can throw, so both stand inside the try block.
    return ParseRoot(YAML::Load(std::string(yaml)), directory);
  } catch (const YAML::Exception& e) {
    // The parser counts lines and columns from 0 and people from 1, hence the + 1. An error
    // without a position leaves this part out.
    std::string where = e.mark.is_null() ? std::string()
                                         : " at line " + std::to_string(e.mark.line + 1) +
                                               ", column " + std::to_string(e.mark.column + 1);
    return Error("invalid YAML" + where + ": " + text::Sanitize(e.msg));
  } catch (const std::exception& e) {
    return Error(std::string("invalid YAML: ") + text::Sanitize(e.what()));
  }
}

std::expected<WebConfig, std::string> LoadWebConfig(const std::string& path) {
  std::string shown = "web config \"" + text::Sanitize(path) + "\"";
  auto yaml = ReadSmallFile(path);
  if (!yaml) return Error(shown + ": " + text::Sanitize(yaml.error()));
  // The directory comes from the path as given, not from the cleaned text in `shown`, which may
  // differ from the real name.
  auto config = ParseWebConfig(*yaml, Directory(path));
  if (!config) return Error(shown + ": " + config.error());
  return config;
}

}  // namespace kestu::web
