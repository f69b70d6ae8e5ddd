#pragma once

// The fleet's figures as the screen shows them, built from the answers of one refresh. A
// figure the server did not give stays unknown; nothing here is read from a host.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cmd/kestu-fleet/answer.h"
#include "cmd/kestu-fleet/queries.h"

namespace kestu::fleet {

// The answers of one refresh, by what each query reads.
using Answers = std::map<Ask, Answer>;

enum class HostState {
  Up,
  // Reachable, but a device source of its exporter failed on the last scrape.
  SourceFailing,
  // The server cannot scrape it (up == 0).
  Down,
  // No sample within the server's look-back, though one within kSeenWindow.
  Stale,
};

const char* StateName(HostState s);

struct Cell {
  std::string dcu;
  std::optional<double> utilization;
};

struct Host {
  std::string instance;
  // The labels of its `up` series (job, instance and any the server's targets add).
  Labels labels;
  HostState state = HostState::Up;
  std::optional<int> dcus;
  std::optional<double> utilization;                // 0 to 1, the mean of its devices
  std::optional<double> memory_used, memory_total;  // bytes
  std::optional<double> temperature;                // its hottest device, °C
  std::optional<double> power;                      // watts
  // Asked only while the host is on screen: utilisation per device in the order of the
  // devices' numbers, and who holds the most device memory ("job 42", else the user).
  std::vector<Cell> cells;
  std::optional<std::string> holder;
  bool detailed = false;
};

struct Hottest {
  std::string instance;
  std::string dcu;
  double celsius = 0;
};

struct Fleet {
  // In the order of their instance.
  std::vector<Host> hosts;
  int up = 0, down = 0, stale = 0, failing = 0;
  std::optional<int> dcus;
  std::optional<double> utilization;
  std::optional<double> memory_used, memory_total;
  std::optional<double> power;
  std::optional<Hottest> hottest;
  std::optional<int> alerts;
};

// The fleet from the answers to FleetQueries, with the detail of RowQueries where given.
Fleet BuildFleet(const Answers& answers);

// What RowQueries tell of one host on screen.
struct RowDetail {
  std::vector<Cell> cells;  // in the order of the devices' numbers
  std::optional<std::string> holder;
};

// The detail of the hosts on screen, by instance, from the answers to RowQueries.
std::map<std::string, RowDetail> BuildRowDetail(const Answers& answers);

// The host whose hottest device is the fleet's hottest, from the Temperature answer.
std::optional<std::string> HottestHost(const Answers& answers);

struct Device {
  std::string dcu;
  std::optional<std::string> name, bus_id, level, mode;
  std::optional<bool> ecc;
  std::optional<double> utilization, temperature, power, power_cap, memory_used, memory_total;
};

struct Process {
  std::string dcu, pid, user, command, container, pod_uid, slurm_job;
  std::optional<double> memory;
};

struct HostPage {
  std::string instance;
  std::vector<Device> devices;     // by device number
  std::vector<Process> processes;  // by device, then by the memory they hold, most first
};

HostPage BuildHostPage(const std::string& instance, const Answers& answers);

struct Owner {
  std::string name;  // "" for device processes that carry no such label
  std::optional<double> memory;
  std::optional<int> dcus, hosts;
  std::optional<double> utilization;
};

// Per workload (WorkloadQueries) or per user (UserQueries), in the order of their names.
std::vector<Owner> BuildWorkloads(const Answers& answers);
std::vector<Owner> BuildUsers(const Answers& answers);

// Orders device numbers as numbers ("2" before "10"), anything else after them by its text.
bool DcuLess(const std::string& a, const std::string& b);

}  // namespace kestu::fleet
