#include "lib/web/config.h"

#include <yaml-cpp/yaml.h>

#include <initializer_list>

#include "lib/text/sanitize.h"
#include "lib/web/files.h"
#include "lib/web/tls.h"

namespace web {
namespace {

using Error = std::unexpected<std::string>;

// Fields of the shared layout this server does not implement: refused by name rather than
// silently ignored, so nobody believes a setting is in force when it is not.
constexpr std::string_view kUnsupported[] = {"min_version",
                                             "max_version",
                                             "cipher_suites",
                                             "curve_preferences",
                                             "prefer_server_cipher_suites",
                                             "client_allowed_sans",
                                             "cert",
                                             "key",
                                             "http_server_config"};

bool Contains(std::initializer_list<std::string_view> names, std::string_view name) {
  for (std::string_view n : names)
    if (n == name) return true;
  return false;
}

std::string Unexpected(const std::string& field) {
  for (std::string_view name : kUnsupported)
    if (field.ends_with(name)) return text::Sanitize(field) + ": not supported";
  return text::Sanitize(field) + ": unknown field";
}

std::expected<std::string, std::string> Scalar(const YAML::Node& node, const std::string& field) {
  if (node.IsNull()) return std::string();
  if (!node.IsScalar()) return Error(field + ": must be a string");
  return node.Scalar();
}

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
    std::string key = entry.first.IsScalar() ? entry.first.Scalar() : "?";
    std::string field = prefix + "." + key;
    if (!Contains({"cert_file", "key_file", "client_auth_type", "client_ca_file"}, key))
      return Error(Unexpected(field));
    auto value = Scalar(entry.second, field);
    if (!value) return Error(value.error());
    if (key == "cert_file") tls.cert_file = Resolve(*value, directory);
    if (key == "key_file") tls.key_file = Resolve(*value, directory);
    if (key == "client_auth_type") tls.client_auth_type = *value;
    if (key == "client_ca_file") tls.client_ca_file = Resolve(*value, directory);
  }
  if (tls.cert_file.empty()) return Error(prefix + ".cert_file: missing");
  if (tls.key_file.empty()) return Error(prefix + ".key_file: missing");
  if (auto loaded = TLSCredentials::Load(tls); !loaded)
    return Error(prefix + "." + text::Sanitize(loaded.error()));
  return tls;
}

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
    if (user.find(':') != std::string::npos)
      return Error(field + ": a user name cannot hold \":\"");
    auto hash = Scalar(entry.second, field);
    if (!hash) return Error(hash.error());
    if (!LooksLikeBcrypt(*hash)) return Error(field + ": not a bcrypt hash");
    users.emplace(user, *hash);
  }
  return users;
}

std::expected<WebConfig, std::string> ParseRoot(const YAML::Node& root,
                                                const std::string& directory) {
  WebConfig config;
  if (root.IsNull()) return config;
  if (!root.IsMap()) return Error("the file must be a YAML mapping");
  for (const auto& entry : root) {
    std::string key = entry.first.IsScalar() ? entry.first.Scalar() : "?";
    if (key == "tls_server_config") {
      auto tls = ParseTLS(entry.second, directory);
      if (!tls) return Error(tls.error());
      config.tls = std::move(*tls);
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

std::string Directory(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::expected<WebConfig, std::string> ParseWebConfig(std::string_view yaml,
                                                     const std::string& directory) {
  try {
    return ParseRoot(YAML::Load(std::string(yaml)), directory);
  } catch (const YAML::Exception& e) {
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
  auto config = ParseWebConfig(*yaml, Directory(path));
  if (!config) return Error(shown + ": " + config.error());
  return config;
}

}  // namespace web
