#pragma once

// One refresh: the queries of what the screen shows now, sent one after another on one
// connection within one deadline, and their answers turned into figures. It runs off the
// screen's thread and comes back as a RefreshMsg.

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cmd/kestu-fleet/figures.h"
#include "cmd/kestu-fleet/queries.h"

namespace kestu::fleet {

class Server;

// What the screen needs this time.
struct Want {
  // The hosts on screen, for their device cells and holders.
  std::vector<std::string> rows = {};
  // The open host, if any.
  std::optional<std::string> host = std::nullopt;
  bool workloads = false;
  bool users = false;
  // Only the detail of the rows on screen, which scrolling brought into view.
  bool rows_only = false;
  bool operator==(const Want&) const = default;
};

struct RefreshMsg {
  // What it asked.
  Want want;
  // When the refresh began, and how long its queries took.
  std::chrono::system_clock::time_point at;
  std::chrono::milliseconds took{0};
  // The first query that failed, and why; the figures are then left out.
  std::optional<std::string> error;
  std::vector<std::string> warnings;
  std::shared_ptr<const Fleet> fleet;
  std::shared_ptr<const HostPage> page;
  std::shared_ptr<const std::vector<Owner>> workloads;
  std::shared_ptr<const std::vector<Owner>> users;
  // For a rows-only refresh, in place of the fleet.
  std::shared_ptr<const std::map<std::string, RowDetail>> rows;
  size_t queries = 0;
};

// Every query of `want`, in the order they are sent.
std::vector<Query> RefreshQueries(const Selector& s, const Want& want);

// Runs the queries within `deadline` of now.
RefreshMsg Refresh(Server& server, const Selector& s, const Want& want,
                   std::chrono::milliseconds deadline);

// The figures of the answers; what `want` did not ask is left null.
void Build(const Want& want, const Answers& answers, RefreshMsg& msg);

}  // namespace kestu::fleet
