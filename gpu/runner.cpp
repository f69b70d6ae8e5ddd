/*
 * Turns arguments and options into one child process run, with its time limit cut to the caller's
 * deadline and the run registered with the tracker while it lasts.
 */
#include "gpu/runner.h"

#include <algorithm>

#include "lib/exec/exec.h"

namespace kestu::gpu {

Result<std::string> runTool(const std::vector<std::string>& args, Streams streams,
                            const RunOptions& options) {
  std::vector<std::string> argv{options.tool.empty() ? "hy-smi" : options.tool};
  argv.insert(argv.end(), args.begin(), args.end());
  exec::Options run;
  run.cancel = options.cancel;
  run.capture = streams == Streams::Merged ? exec::Capture::Merged : exec::Capture::StdoutOnly;
  run.usage = options.usage;
  if (options.deadline) {
    // Rounding up keeps a remainder of 0.3 ms as 1 ms; rounded down to 0 it would be refused below
    // as already passed.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*options.deadline -
                                                             std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds::zero())
      return std::unexpected("hy-smi not run: the deadline has passed");
    run.timeout = std::min(run.timeout, left);
  }
  std::string command = "hy-smi";
  for (const std::string& a : args) command += " " + a;
  // It must be a named object: a temporary would end the registration before exec::Run starts.
  const RunTracker::Scope listed(options.tracker, std::move(command));
  auto out = exec::Run(argv, run);
  if (!out) return std::unexpected(out.error());
  return std::move(out->stdout_text);
}

}  // namespace kestu::gpu
