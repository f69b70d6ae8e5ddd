/*
 * Runs the tool twice, one run after the other, and picks a version out of each output by pattern.
 * Missing patterns or a failed run end the query with an error, while output that does not match
 * leaves its field empty.
 */
#include <string>

#include "gpu/hysmi.h"
#include "gpu/patterns.h"
#include "gpu/runner.h"
#include "gpu/textutil.h"
#include "lib/text/sanitize.h"

namespace kestu::gpu {

namespace {

// Returns a view into the tool's output, so that string must outlive the match.
std::string_view trimmed(std::string_view out) { return TrimSpace(TrimChar(out, '\n')); }

}  // namespace

Result<HYVersionInfo> GetHYVersionInfo(const RunOptions& options) {
  auto patterns = GetPatterns();
  if (!patterns) return std::unexpected(patterns.error());
  const Patterns& p = **patterns;
  auto version = runTool({"--version"}, Streams::StdoutOnly, options);
  if (!version) return std::unexpected(version.error());
  auto driver = runTool({"--showdriverversion"}, Streams::StdoutOnly, options);
  if (!driver) return std::unexpected(driver.error());
  HYVersionInfo info;
  std::string group;
  if (RE2::PartialMatch(trimmed(*version), p.ReVersion, &group))
    info.SMIVersion = text::Sanitize(group);
  if (RE2::PartialMatch(trimmed(*driver), p.ReDriVersion, &group))
    info.DriverVersion = text::Sanitize(TrimSpace(group));  // a tool pads the line with spaces
  return info;
}

}  // namespace kestu::gpu
