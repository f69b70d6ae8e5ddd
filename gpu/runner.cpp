#include "gpu/runner.h"

#include "lib/exec/exec.h"

namespace kestu::gpu {

Result<std::string> runTool(const std::vector<std::string>& args, Streams streams) {
  std::vector<std::string> argv{"hy-smi"};
  argv.insert(argv.end(), args.begin(), args.end());
  exec::Options options;
  options.capture = streams == Streams::Merged ? exec::Capture::Merged : exec::Capture::StdoutOnly;
  auto out = exec::Run(argv, options);
  if (!out) return std::unexpected(out.error());
  return std::move(out->Stdout);
}

}  // namespace kestu::gpu
