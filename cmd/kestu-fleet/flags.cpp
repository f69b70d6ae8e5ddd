/*
 * Turns the command line into a Flags value, or into one line of text that tells what is wrong
 * with it. ParseFlags walks the arguments and looks each name up in the Rules table, whose setters
 * check a value and store it. A setter returns nothing on success and otherwise the reason, which
 * Bad puts behind the flag's name. Rules that tie several flags together are checked after the
 * walk, so the order of the flags does not matter to them.
 */
#include "cmd/kestu-fleet/flags.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <map>
#include <optional>

#include "cmd/kestu-fleet/queries.h"
#include "lib/text/sanitize.h"

namespace kestu::fleet {
namespace {

using Setter = std::function<std::optional<std::string>(Flags&, const std::string&)>;

// Makes a setter for one text field, so that the flags which only store their value share it.
// Empty is refused because ParseFlags takes an empty field to mean that the flag was not given.
Setter Text(std::string Flags::*field) {
  return [field](Flags& f, const std::string& v) -> std::optional<std::string> {
    if (v.empty()) return "a value that is not empty";
    f.*field = v;
    return std::nullopt;
  };
}

// The table is built on the first call and then kept, so an iterator from find can be compared
// with end() of a later call. A new flag that takes a value needs an entry here and a line in
// Usage.
const std::map<std::string, Setter>& Rules() {
  static const std::map<std::string, Setter> rules{
      {"prometheus.url",
       [](Flags& f, const std::string& v) -> std::optional<std::string> {
         if (!v.starts_with("http://") && !v.starts_with("https://"))
           return "an http:// or https:// URL";
         f.url = v;
         while (f.url.ends_with('/')) f.url.pop_back();
         return std::nullopt;
       }},
      {"selector",
       [](Flags& f, const std::string& v) -> std::optional<std::string> {
         // Parsed only to refuse a bad selector early; the text itself is stored, and main parses
         // it again for the queries.
         if (auto s = ParseSelector(v); !s) return s.error();
         f.selector = v;
         return std::nullopt;
       }},
      {"refresh",
       [](Flags& f, const std::string& v) -> std::optional<std::string> {
         auto d = ParseDuration(v);
         if (!d) return d.error();
         if (*d < std::chrono::milliseconds(500)) return "a duration of 500ms or more";
         f.refresh = *d;
         return std::nullopt;
       }},
      {"prometheus.user", Text(&Flags::user)},
      {"prometheus.password-file", Text(&Flags::password_file)},
      {"prometheus.bearer-token-file", Text(&Flags::bearer_token_file)},
      {"prometheus.ca-file", Text(&Flags::ca_file)},
      {"prometheus.cert-file", Text(&Flags::cert_file)},
      {"prometheus.key-file", Text(&Flags::key_file)},
  };
  return rules;
}

std::string Bad(const std::string& name, const std::string& why) {
  return "bad flag --" + text::Sanitize(name) + ": " + why;
}

}  // namespace

// The defaults in this text repeat the initialisers of Flags by hand, so the two must be changed
// together.
std::string Usage() {
  return "usage: kestu-fleet [flags]\n"
         "\n"
         "Shows every DCU host of a fleet in one terminal, read from the query API of a\n"
         "Prometheus-compatible server that scrapes their kestu-exporters.\n"
         "\n"
         "flags:\n"
         "  --prometheus.url=URL       the server (default http://127.0.0.1:9090)\n"
         "  --selector=SELECTOR        label matchers that pick the exporters' series\n"
         "                             (default {job=\"kestu\"})\n"
         "  --refresh=DURATION         time between refreshes, e.g. 5s, 2500ms (default 5s)\n"
         "  --prometheus.user=NAME     basic authentication as NAME, with the password of\n"
         "  --prometheus.password-file=FILE\n"
         "  --prometheus.bearer-token-file=FILE\n"
         "                             send the token in FILE instead\n"
         "  --prometheus.ca-file=FILE  verify the server against this CA (default: the\n"
         "                             system's)\n"
         "  --prometheus.cert-file=FILE, --prometheus.key-file=FILE\n"
         "                             a client certificate and its key\n"
         "  --version                  print the version and exit\n"
         "  -h, --help                 print this text and exit\n";
}

std::expected<std::chrono::milliseconds, std::string> ParseDuration(const std::string& text) {
  static const std::pair<std::string_view, double> kUnits[] = {
      {"ms", 1}, {"s", 1000}, {"m", 60000}, {"h", 3600000}};
  for (const auto& [unit, ms] : kUnits) {
    if (!text.ends_with(unit)) continue;
    const std::string_view number(text.data(), text.size() - unit.size());
    // "5ms" also ends with "s": the longer unit is tried first.
    if (unit == "s" && number.ends_with('m')) continue;
    double v = 0;
    // from_chars skips no leading blanks and may stop early, so the end is compared as well: "5 s"
    // leaves a blank unread. It also accepts "nan" and "inf", hence the isfinite test. The upper
    // limit of 1e12 ms keeps the rounded count well inside int64_t.
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
    if (number.empty() || ec != std::errc{} || end != number.data() + number.size() ||
        !std::isfinite(v) || v <= 0 || v * ms > 1e12)
      break;
    return std::chrono::milliseconds(static_cast<int64_t>(std::llround(v * ms)));
  }
  return std::unexpected("a positive duration such as 5s, 500ms or 1m, not \"" +
                         text::Sanitize(text) + "\"");
}

// Help and version only set a mark and the walk goes on, so "--help --nope" is still an error. A
// flag given twice keeps its last value.
std::expected<Flags, std::string> ParseFlags(const std::vector<std::string>& args) {
  Flags f;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      f.help = true;
      continue;
    }
    if (a == "--version") {
      f.version = true;
      continue;
    }
    if (!a.starts_with("--"))
      return std::unexpected("bad flag " + text::Sanitize(a) + ": not a flag");
    const size_t eq = a.find('=');
    // In "--refresh=5s" the '=' is at 9, so the name is the 7 characters from 2. Only the first
    // '=' splits, which leaves those inside a selector in the value.
    const std::string name = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    const auto rule = Rules().find(name);
    if (rule == Rules().end()) return std::unexpected("unknown flag --" + text::Sanitize(name));
    std::string value;
    if (eq != std::string::npos) {
      // "--refresh=" gives an empty value here and does not take the next argument.
      value = a.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      // The next argument is the value whatever it looks like, even if it starts with "--"; moving
      // i on keeps it from being read as a flag.
      value = args[++i];
    } else {
      return std::unexpected(Bad(name, "needs a value"));
    }
    if (auto why = rule->second(f, value)) return std::unexpected(Bad(name, *why));
  }
  if (!f.password_file.empty() && f.user.empty())
    return std::unexpected(Bad("prometheus.password-file", "needs --prometheus.user"));
  if (!f.user.empty() && !f.bearer_token_file.empty())
    return std::unexpected(Bad("prometheus.bearer-token-file", "cannot go with --prometheus.user"));
  // True when exactly one of the two is given. The message names the one that was given: an empty
  // cert_file means it was the key.
  if (f.cert_file.empty() != f.key_file.empty())
    return std::unexpected(Bad(f.cert_file.empty() ? "prometheus.key-file" : "prometheus.cert-file",
                               "needs --prometheus.cert-file and --prometheus.key-file together"));
  return f;
}

}  // namespace kestu::fleet
