/*
 * Turns what the screen needs into a list of server queries, sends them one at a time and builds
 * the figures from the answers. Refresh drives the other two: RefreshQueries picks the queries,
 * the answers collect under the Ask each one carries, and Build runs only when no query has
 * failed.
 */
#include "cmd/kestu-fleet/refresh.h"

#include <algorithm>

#include "cmd/kestu-fleet/server.h"

namespace kestu::fleet {

std::vector<Query> RefreshQueries(const Selector& s, const Want& want) {
  if (want.rows_only) return RowQueries(s, want.rows);
  std::vector<Query> all = FleetQueries(s);
  auto add = [&all](std::vector<Query> more) {
    all.insert(all.end(), std::make_move_iterator(more.begin()),
               std::make_move_iterator(more.end()));
  };
  add(RowQueries(s, want.rows));
  if (want.host) add(HostQueries(s, *want.host));
  if (want.workloads) add(WorkloadQueries(s));
  if (want.users) add(UserQueries(s));
  return all;
}

void Build(const Want& want, const Answers& answers, RefreshMsg& msg) {
  if (want.rows_only) {
    msg.rows = std::make_shared<const std::map<std::string, RowDetail>>(BuildRowDetail(answers));
    return;
  }
  msg.fleet = std::make_shared<const Fleet>(BuildFleet(answers));
  if (want.host) msg.page = std::make_shared<const HostPage>(BuildHostPage(*want.host, answers));
  if (want.workloads)
    msg.workloads = std::make_shared<const std::vector<Owner>>(BuildWorkloads(answers));
  if (want.users) msg.users = std::make_shared<const std::vector<Owner>>(BuildUsers(answers));
}

RefreshMsg Refresh(Server& server, const Selector& s, const Want& want,
                   std::chrono::milliseconds deadline) {
  using Clock = std::chrono::steady_clock;
  RefreshMsg msg;
  msg.want = want;
  msg.at = std::chrono::system_clock::now();
  const auto start = Clock::now();
  const auto end = start + deadline;
  Answers answers;
  auto ask = [&](const Query& q) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    ++msg.queries;
    // Each query gets what is left of the shared deadline: with 5000 ms in all and 1800 ms spent,
    // the next may take 3200 ms. Once nothing is left it still gets 1 ms, so the timeout passed is
    // never zero or negative.
    auto answer = server.Query(q.promql, std::max(left, std::chrono::milliseconds(1)));
    if (!answer) {
      msg.error = answer.error();
      return false;
    }
    for (auto& w : answer->warnings) {
      if (std::ranges::find(msg.warnings, w) == msg.warnings.end()) msg.warnings.push_back(w);
    }
    answers[q.ask] = std::move(*answer);
    return true;
  };
  for (const Query& q : RefreshQueries(s, want)) {
    if (!ask(q)) break;
  }
  // Comes last because its host is worked out from the answers above; a failure here also sets the
  // error and so drops the figures.
  if (!msg.error && !want.rows_only) {
    if (auto hottest = HottestHost(answers)) ask(HottestQuery(s, *hottest));
  }
  msg.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  if (!msg.error) Build(want, answers, msg);
  return msg;
}

}  // namespace kestu::fleet
