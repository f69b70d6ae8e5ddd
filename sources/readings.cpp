/*
 * Runs each requested device query as its own task and gathers the timed results in one struct.
 */
#include "sources/readings.h"

#include "lib/tasks/group.h"

namespace kestu::sources {

DeviceReadings ReadDevices(const DeviceRequest& request, const gpu::RunOptions& options) {
  DeviceReadings r;
  {
    // Each task writes a different member of r, so they need no lock between them. They hold r by
    // reference, so the group must end in this inner scope, before r is returned.
    tasks::Group group;
    if (request.all)
      group.Run([&] { r.all = Timed([&] { return gpu::GetSMIAllOutput(options); }); });
    if (request.ecc) group.Run([&] { r.ecc = Timed([&] { return gpu::GetEccInfo(options); }); });
    if (request.version)
      group.Run([&] { r.version = Timed([&] { return gpu::GetHYVersionInfo(options); }); });
    if (request.pids)
      group.Run([&] { r.pids = Timed([&] { return gpu::GetDCUPidInfo(options); }); });
    if (request.meminfo)
      group.Run([&] { r.meminfo = Timed([&] { return gpu::GetDCUMemInfo(options); }); });
    if (request.status)
      group.Run([&] { r.status = Timed([&] { return gpu::GetRunningInfo(options); }); });
  }  // every run joined here, before any reading is returned
  return r;
}

}  // namespace kestu::sources
