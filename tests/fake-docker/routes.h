#pragma once

// What the fake daemon answers to one request, decided from its state file and its mode.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace fakedocker {

enum class Mode { Normal, Garbage, Hang, Vanish, Close };

std::optional<Mode> ParseMode(std::string_view name);

struct Reply {
  int status = 200;
  std::string body;
  // The "API-Version" header to send, if any.
  std::optional<std::string> apiVersion;
};

// State: {"api_version": "1.41" (null: no header; absent: "1.43"; requests above it are
//          refused when it is given), "min_api_version": "1.44" (requests below it refused),
//         "containers": [{"Id", "Names", ..., "top": {"Titles", "Processes"}, "inspect": {...}}]}
Reply Route(const nlohmann::json& state, Mode mode, std::string_view target);

}  // namespace fakedocker
