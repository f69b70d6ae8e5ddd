#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "lib/web/server.h"

namespace kestu::web {

// The web config of a YAML text; relative file names are taken from `directory`. An error names
// the field, as in "tls_server_config.cert_file: missing". Certificate and key files are read
// and checked here, so that a bad one is reported by the field that names it.
std::expected<WebConfig, std::string> ParseWebConfig(std::string_view yaml,
                                                     const std::string& directory);

}  // namespace kestu::web
