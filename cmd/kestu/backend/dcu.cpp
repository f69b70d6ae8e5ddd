#include "cmd/kestu/backend/main.h"
#include "sources/devices.h"
#include "sources/readings.h"

namespace kestu::backend {
namespace {

// Device id → the device's last merged record, kept for the whole run.
sources::DeviceTable MapIdDCU;

sources::DeviceReadings runDCUSources(bool full) {
  sources::DeviceRequest request;
  request.all = full;
  request.ecc = full;
  return sources::ReadDevices(request);
}

}  // namespace

void UpdateDCUInfo(bool full) { MapIdDCU.Update(runDCUSources(full)); }

void UpdateDCUInfo(const sources::DeviceReadings& readings) { MapIdDCU.Update(readings); }

std::map<int64_t, DCUInfo> GetDCUInfo() {
  std::map<int64_t, DCUInfo> view;
  for (auto& [id, d] : MapIdDCU.Devices()) view.emplace(id, std::move(d));
  return view;
}

}  // namespace kestu::backend
