#pragma once

// kestu-fleet's command line, in the style of the exporter's: "--name=value" or "--name value".

#include <chrono>
#include <expected>
#include <string>
#include <vector>

namespace kestu::fleet {

struct Flags {
  std::string url = "http://127.0.0.1:9090";
  std::string selector = "{job=\"kestu\"}";
  std::chrono::milliseconds refresh = std::chrono::seconds(5);
  std::string user;
  std::string password_file;
  std::string bearer_token_file;
  std::string ca_file;
  std::string cert_file;
  std::string key_file;
  bool help = false;
  bool version = false;
};

std::string Usage();

// The flags of argv[1..]; a bad flag or value gives one line that names it.
std::expected<Flags, std::string> ParseFlags(const std::vector<std::string>& args);

// "5s", "500ms", "1m", "1.5s": a positive duration, at millisecond precision.
std::expected<std::chrono::milliseconds, std::string> ParseDuration(const std::string& text);

}  // namespace kestu::fleet
