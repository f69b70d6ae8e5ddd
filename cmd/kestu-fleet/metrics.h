#pragma once

// The series kestu-fleet reads: the names and labels kestu-exporter serves, and the two that
// the server itself keeps (`up` for every target, `ALERTS` for the rules that fire). Every
// query is built from this table, so a renamed series is changed here once.

#include <array>
#include <string_view>

namespace kestu::fleet::metric {

// The server's own.
inline constexpr std::string_view kUp = "up";
inline constexpr std::string_view kAlerts = "ALERTS";

// One series per device.
inline constexpr std::string_view kInfo = "kestu_dcu_info";
inline constexpr std::string_view kUtilization = "kestu_dcu_utilization_ratio";
inline constexpr std::string_view kTemperature = "kestu_dcu_temperature_celsius";
inline constexpr std::string_view kPower = "kestu_dcu_power_watts";
inline constexpr std::string_view kPowerCap = "kestu_dcu_power_cap_watts";
inline constexpr std::string_view kMemoryUsed = "kestu_dcu_memory_used_bytes";
inline constexpr std::string_view kMemoryTotal = "kestu_dcu_memory_total_bytes";
inline constexpr std::string_view kEcc = "kestu_dcu_ecc_enabled";
inline constexpr std::string_view kPerformanceLevel = "kestu_dcu_performance_level";
inline constexpr std::string_view kPowerMode = "kestu_dcu_power_mode";

// One series per device and process.
inline constexpr std::string_view kProcessMemory = "kestu_dcu_process_memory_bytes";
inline constexpr std::string_view kProcessInfo = "kestu_dcu_process_info";

// One series per source of the exporter; all but the container index read the device tool.
inline constexpr std::string_view kCollectorSuccess = "kestu_collector_success";
inline constexpr std::string_view kContainerSource = "docker";

// Every name above that the exporter serves, for the check against its exposition.
inline constexpr std::array kExporterSeries = {
    kInfo,
    kUtilization,
    kTemperature,
    kPower,
    kPowerCap,
    kMemoryUsed,
    kMemoryTotal,
    kEcc,
    kPerformanceLevel,
    kPowerMode,
    kProcessMemory,
    kProcessInfo,
    kCollectorSuccess,
};

}  // namespace kestu::fleet::metric

namespace kestu::fleet::label {

// The server's target label: the host.
inline constexpr std::string_view kInstance = "instance";
inline constexpr std::string_view kAlertState = "alertstate";

inline constexpr std::string_view kDcu = "dcu";
inline constexpr std::string_view kPid = "pid";
inline constexpr std::string_view kSource = "source";
// On kestu_dcu_info.
inline constexpr std::string_view kBusId = "bus_id";
inline constexpr std::string_view kCardSeries = "card_series";
// On the performance level and power mode series: the value that is 1.
inline constexpr std::string_view kLevel = "level";
inline constexpr std::string_view kMode = "mode";
// On kestu_dcu_process_info: whose the process is.
inline constexpr std::string_view kUser = "user";
inline constexpr std::string_view kCommand = "command";
inline constexpr std::string_view kContainer = "container";
inline constexpr std::string_view kPodUid = "pod_uid";
inline constexpr std::string_view kSlurmJob = "slurm_job";

// Made by the queries (never served): the workload a process belongs to, its Slurm job, else
// its pod, else its container.
inline constexpr std::string_view kWorkload = "workload";

}  // namespace kestu::fleet::label
