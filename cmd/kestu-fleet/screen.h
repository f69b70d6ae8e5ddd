#pragma once

// The fleet view's root model: the header, the fleet line, one of the lists (hosts, jobs,
// users) or the open host, and the line of messages and keys. Refreshes run off the screen's
// thread, one at a time; keys never wait for them.

#include <re2/re2.h>

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/kestu-fleet/queries.h"
#include "cmd/kestu-fleet/refresh.h"
#include "cmd/kestu-fleet/rows.h"
#include "lib/term/program.h"

namespace kestu::fleet {

enum class View { Hosts, Jobs, Users };

// Runs one refresh for `want`; the program's sends queries, tests answer at once.
using RefreshFn = std::function<RefreshMsg(const Want& want)>;

struct ScreenOptions {
  std::string server;  // the server's URL, as the header shows it
  std::chrono::milliseconds refresh{5000};
  RefreshFn run;
  // Called when the user quits: ends the refresh in flight.
  std::function<void()> cancel = nullptr;
  // The terminal's size now.
  std::function<term::Size()> size;
  // The clock of the header's ages; tests fix it.
  std::function<std::chrono::system_clock::time_point()> now = std::chrono::system_clock::now;
};

// The clock tick that keeps ages current while a refresh hangs.
struct ClockMsg {};
// Time for the next refresh.
struct RefreshDueMsg {};

class Screen : public term::Model {
 public:
  explicit Screen(ScreenOptions options);

  term::Cmd Init() override;
  term::Cmd Update(const term::Msg& msg) override;
  std::string View() const override;
  std::string ViewTop(int rows) const override;

  // What the next refresh asks for, from what is on screen now.
  Want Wanted() const;

 private:
  term::Cmd OnKey(const std::string& key);
  term::Cmd OnFilterKey(const std::string& key);
  term::Cmd OnRefresh(const RefreshMsg& msg);
  // A refresh now, unless one is in flight (then one right after it).
  term::Cmd RefreshSoon();
  term::Cmd StartRefresh();
  // The detail of the rows on screen when a move brought others into view than `before`,
  // unless a refresh is in flight (whose end asks again for what is on screen then).
  term::Cmd RowsSoon(const std::vector<std::string>& before);
  void Move(int delta);
  int ListHeight(int height) const;
  size_t RowCount() const;

  std::string Render(int width, int height) const;
  std::string HeaderLine(int width) const;
  std::string FleetLine(int width) const;
  std::string TabsLine(int width) const;
  std::string StatusLine(int width) const;
  std::vector<std::string> HostsBody(int width, int height) const;
  std::vector<std::string> OwnersBody(int width, int height) const;
  std::vector<std::string> PageBody(int width, int height) const;

  ScreenOptions options_;
  // The last figures that came, and when.
  RefreshMsg last_;
  bool have_figures_ = false;
  // The last refresh's failure; the figures above are then shown greyed with their age.
  std::optional<std::string> error_;
  std::vector<std::string> warnings_;
  bool in_flight_ = false;
  bool again_ = false;
  // The detail of rows that scrolled into view since the last refresh of the fleet.
  std::map<std::string, RowDetail> scrolled_;

  fleet::View view_ = fleet::View::Hosts;
  std::optional<std::string> open_;  // the instance of the open host
  std::array<Order, 3> order_{};     // per list
  std::array<size_t, 3> selected_{};
  std::array<size_t, 3> top_{};
  size_t page_top_ = 0;

  bool typing_ = false;
  std::string typed_;
  std::string filter_text_;
  std::shared_ptr<const re2::RE2> filter_;
  std::optional<std::string> filter_error_;
  bool help_ = false;
};

}  // namespace kestu::fleet
