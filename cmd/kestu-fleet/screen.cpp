/*
 * Holds the state of the terminal screen, changes it on each message and draws it as lines of
 * text. Init starts the first refresh and a one-second tick; Update passes keys to OnKey and
 * answers to OnRefresh, and both may return a command that starts more work. Wanted derives from
 * the view, the open host, the filter and the scroll position what a refresh must ask. The flag
 * in_flight_ keeps a second run from starting beside the first, and again_ remembers that one was
 * requested meanwhile. Render reads the last good figures in last_, so a failed refresh leaves
 * them on screen, greyed.
 */
#include "cmd/kestu-fleet/screen.h"

#include <algorithm>
#include <ctime>

#include "cmd/kestu-fleet/format.h"
#include "cmd/kestu-fleet/help.h"
#include "cmd/kestu-fleet/theme.h"
#include "lib/style/style.h"

namespace kestu::fleet {
namespace {

using std::string;

// Lines above the list (header, fleet line, tabs, column titles) and below it (status).
constexpr int kChromeLines = 5;

// The numeric value of a view is its slot in order_, selected_ and top_, and its place among the
// tabs.
size_t Index(fleet::View v) { return static_cast<size_t>(v); }

string Clock(std::chrono::system_clock::time_point t) {
  const std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  localtime_r(&tt, &local);
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M:%S", &local);
  return buf;
}

// Existing colours are stripped first, since a reset code inside the line would end the grey part
// way through.
string Grey(const string& line) { return Paint(style::StripAnsi(line), theme::kGrey); }

string Title(std::string_view name, bool sorted, bool inverted, bool numeric) {
  if (!sorted) return string(name);
  // Names A to Z, figures largest first, unless inverted.
  const bool up = numeric == inverted;
  return string(name) + (up ? "▲" : "▼");
}

string Selected(const string& cell, bool selected) {
  return selected ? "\x1b[7m" + cell + "\x1b[0m" : cell;
}

const char* StateColour(HostState s) {
  switch (s) {
    case HostState::Up:
      return nullptr;
    case HostState::SourceFailing:
      return theme::kWarn;
    case HostState::Down:
      return theme::kDown;
    case HostState::Stale:
      return theme::kGrey;
  }
  return nullptr;
}

// Gives one character cell per device, padded with spaces to `width`; null, meaning no detail is
// known, gives blanks.
string Cells(const std::vector<Cell>* cells, int width) {
  if (cells == nullptr) return string(static_cast<size_t>(width), ' ');
  string out;
  int n = 0;
  for (const Cell& c : *cells) {
    // The last place becomes "+" when devices are left over: with width 4, six devices show three
    // cells and "+", while exactly four show all four.
    if (n + 1 == width && static_cast<int>(cells->size()) > width) {
      out += "+";
      ++n;
      break;
    }
    out += DeviceCell(c.utilization);
    ++n;
  }
  return out + string(static_cast<size_t>(std::max(0, width - n)), ' ');
}

// How far a key moves the highlighted row, if it is a key that moves it.
std::optional<int> MoveOf(const string& key, int page) {
  // Larger than a list is expected to be, yet small enough to negate in an int; Move adds it in 64
  // bits and clamps the result to the ends.
  constexpr int kAll = 1 << 30;
  if (key == "up") return -1;
  if (key == "down") return 1;
  if (key == "pgup") return -page;
  if (key == "pgdown") return page;
  if (key == "home") return -kAll;
  if (key == "end") return kAll;
  return std::nullopt;
}

}  // namespace

Screen::Screen(ScreenOptions options) : options_(std::move(options)) {
  // Figures sort largest first by default; hosts start by name.
  order_[Index(fleet::View::Hosts)] = Order{0, false};
  // Column 2 is memory in the owner lists, so jobs and users open with the largest holder of
  // device memory on top.
  order_[Index(fleet::View::Jobs)] = Order{2, false};
  order_[Index(fleet::View::Users)] = Order{2, false};
}

term::Cmd Screen::Init() {
  return term::Batch({StartRefresh(), term::Every(std::chrono::seconds(1),
                                                  [](auto) { return term::Msg(ClockMsg{}); })});
}

// Works out what to ask from the state at this moment. OnRefresh calls it again when an answer
// arrives and compares the result with what was asked, so whatever decides the content of a
// refresh belongs here.
Want Screen::Wanted() const {
  Want w;
  w.workloads = view_ == fleet::View::Jobs;
  w.users = view_ == fleet::View::Users;
  w.host = open_;
  // Rows are asked for only on the hosts list, and need a fleet to choose from. The first refresh
  // therefore names none, and its answer leads to a second that does.
  if (open_ || view_ != fleet::View::Hosts || !last_.fleet) return w;
  const auto rows = HostRows(*last_.fleet, filter_.get(), order_[0]);
  const int height = options_.size ? options_.size().height : 24;
  const size_t top = top_[0];
  const size_t end =
      std::min(rows.size(), top + static_cast<size_t>(std::max(1, ListHeight(height))));
  for (size_t i = top; i < end; ++i) w.rows.push_back(rows[i]->instance);
  return w;
}

// Callers check in_flight_ first, or come from OnRefresh, which has just cleared it.
term::Cmd Screen::StartRefresh() {
  in_flight_ = true;
  again_ = false;
  RefreshFn run = options_.run;
  Want want = Wanted();
  // The command captures copies of the function and the want, not the Screen, because it runs
  // while keys go on changing the Screen's state.
  return [run, want]() -> term::Msg { return run(want); };
}

// Fetches the detail of rows that a move brought into view without asking the fleet's queries
// again. `before` is the list of hosts on screen ahead of the move; if the move changed nothing
// there, no query is sent.
term::Cmd Screen::RowsSoon(const std::vector<std::string>& before) {
  // With a full refresh under way nothing is lost: OnRefresh sees that the rows differ from those
  // it asked for and starts another.
  if (in_flight_ || open_ || view_ != fleet::View::Hosts) return {};
  Want rows{.rows = Wanted().rows, .rows_only = true};
  if (rows.rows == before || rows.rows.empty()) return {};
  in_flight_ = true;
  RefreshFn run = options_.run;
  return [run, rows]() -> term::Msg { return run(rows); };
}

// Several requests during one run collapse into a single follow-up, because again_ is a flag and
// not a count.
term::Cmd Screen::RefreshSoon() {
  if (in_flight_) {
    again_ = true;
    return {};
  }
  return StartRefresh();
}

term::Cmd Screen::OnRefresh(const RefreshMsg& msg) {
  in_flight_ = false;
  // A rows-only answer carries no fleet, so it must not reach the code below that replaces last_.
  // It replaces the earlier scrolled detail as a whole.
  if (msg.want.rows_only) {
    // Its failure is the next refresh's to tell; the timer of that refresh is still set.
    if (!msg.error && msg.rows) scrolled_ = *msg.rows;
    // A full refresh that fell due while the rows were being fetched was only noted in again_, so
    // it has to start here.
    return again_ ? StartRefresh() : term::Cmd{};
  }
  if (msg.error) {
    // Cancelling goes with quitting: no error is shown and no further refresh is timed.
    if (*msg.error == "cancelled") return {};
    error_ = msg.error;
  } else {
    error_.reset();
    warnings_ = msg.warnings;
    // What this refresh did not ask keeps what an earlier one brought.
    RefreshMsg next = msg;
    // The page is kept only for the host that is open now; another host's page would show the
    // wrong devices.
    if (!next.page && open_ && last_.page && last_.page->instance == *open_) next.page = last_.page;
    if (!next.workloads) next.workloads = last_.workloads;
    if (!next.users) next.users = last_.users;
    last_ = std::move(next);
    have_figures_ = true;
    // This detail was fetched to fill gaps in the previous fleet, so it goes when a new fleet
    // comes in.
    scrolled_.clear();
    // Keep the selection on the list.
    for (size_t v = 0; v < 3; ++v) {
      // RowCount reads view_, so each view is put in place for its count and the real one restored
      // afterwards.
      const fleet::View saved = view_;
      view_ = static_cast<fleet::View>(v);
      const size_t n = RowCount();
      // With 7 rows left, a selection at 9 moves to 6; an empty list gives 0. The top then
      // follows, so it never lies below the selection.
      if (selected_[v] >= n) selected_[v] = n == 0 ? 0 : n - 1;
      top_[v] = std::min(top_[v], selected_[v]);
      view_ = saved;
    }
  }
  // The rows on screen may be others now (the first answer, a host gone): their detail at once.
  if (again_ || (!msg.error && Wanted() != msg.want)) return StartRefresh();
  return term::Every(options_.refresh, [](auto) { return term::Msg(RefreshDueMsg{}); });
}

term::Cmd Screen::Update(const term::Msg& msg) {
  if (const auto* key = std::any_cast<term::KeyMsg>(&msg)) return OnKey(key->text);
  if (const auto* r = std::any_cast<RefreshMsg>(&msg)) return OnRefresh(*r);
  if (std::any_cast<RefreshDueMsg>(&msg)) return RefreshSoon();
  // The tick changes no state; it is armed again here each time, or it would stop after the first.
  if (std::any_cast<ClockMsg>(&msg))
    return term::Every(std::chrono::seconds(1), [](auto) { return term::Msg(ClockMsg{}); });
  return {};
}

// Counts the rows of the current view after filtering, and gives 0 for a list that has not been
// answered yet. It builds and sorts the list on each call.
size_t Screen::RowCount() const {
  if (!last_.fleet) return 0;
  switch (view_) {
    case fleet::View::Hosts:
      return HostRows(*last_.fleet, filter_.get(), order_[0]).size();
    case fleet::View::Jobs:
      return last_.workloads ? OwnerRows(*last_.workloads, filter_.get(), order_[1]).size() : 0;
    case fleet::View::Users:
      return last_.users ? OwnerRows(*last_.users, filter_.get(), order_[2]).size() : 0;
  }
  return 0;
}

int Screen::ListHeight(int height) const { return std::max(0, height - kChromeLines); }

// Moves the highlighted row, or scrolls the process table when a host is open. Any delta is
// allowed, since the result is clamped.
void Screen::Move(int delta) {
  const int height = options_.size ? options_.size().height : 24;
  if (open_) {
    const auto n = last_.page ? last_.page->processes.size() : 0;
    const int64_t next = static_cast<int64_t>(page_top_) + delta;
    // The last process may be scrolled up to the first line of the table, but not past it; with no
    // processes the position is 0.
    page_top_ = static_cast<size_t>(
        std::clamp<int64_t>(next, 0, std::max<int64_t>(0, static_cast<int64_t>(n) - 1)));
    return;
  }
  const size_t v = Index(view_);
  const auto n = static_cast<int64_t>(RowCount());
  if (n == 0) return;
  const int64_t next = std::clamp<int64_t>(static_cast<int64_t>(selected_[v]) + delta, 0, n - 1);
  selected_[v] = static_cast<size_t>(next);
  const auto rows = static_cast<size_t>(std::max(1, ListHeight(height)));
  if (selected_[v] < top_[v]) top_[v] = selected_[v];
  // Scrolls just far enough to make the selection the last visible row: with 19 rows shown and row
  // 19 selected, top becomes 1 and rows 1 to 19 are visible.
  if (selected_[v] >= top_[v] + rows) top_[v] = selected_[v] + 1 - rows;
}

// Edits typed_ while the filter is being entered; the lists keep using filter_ until Enter
// compiles the text or Esc removes both.
term::Cmd Screen::OnFilterKey(const string& key) {
  if (key == "enter") {
    typing_ = false;
    filter_text_ = typed_;
    filter_error_.reset();
    if (typed_.empty()) {
      filter_.reset();
    } else {
      RE2::Options o;
      // RE2 would otherwise log a bad pattern to standard error, which would write across the
      // drawn screen.
      o.set_log_errors(false);
      auto re = std::make_shared<const re2::RE2>(typed_, o);
      if (re->ok()) {
        filter_ = std::move(re);
      } else {
        // A pattern that does not compile leaves the list unfiltered, while its text stays in
        // filter_text_ so that / brings it back for correction.
        filter_.reset();
        filter_error_ = "bad filter: " + re->error();
      }
    }
    // One filter serves all three lists, so the positions of all three start again from the top.
    selected_ = {};
    top_ = {};
    return RefreshSoon();
  }
  if (key == "esc") {
    typing_ = false;
    typed_.clear();
    filter_text_.clear();
    filter_.reset();
    filter_error_.reset();
    return RefreshSoon();
  }
  if (key == "backspace") {
    if (!typed_.empty()) {
      // Drop the last UTF-8 character whole.
      size_t n = typed_.size() - 1;
      while (n > 0 && (static_cast<unsigned char>(typed_[n]) & 0xC0) == 0x80) --n;
      typed_.resize(n);
    }
    return {};
  }
  // A typed character is one key of its own text; named keys ("left", "tab") are not text.
  if (style::Width(key) == 1 && key.find('\x1b') == string::npos && typed_.size() < 200)
    typed_ += key;
  return {};
}

// The order of the checks sets which mode owns a key: quitting first, then the filter being typed,
// then the help, then movement, then commands. While a filter is typed, q is text and ctrl+c still
// quits.
term::Cmd Screen::OnKey(const string& key) {
  if (key == "ctrl+c" || (key == "q" && !typing_)) {
    if (options_.cancel) options_.cancel();
    return term::Quit();
  }
  if (typing_) return OnFilterKey(key);
  if (help_) {
    if (key == "h" || key == "esc") help_ = false;
    return {};
  }
  const int height = options_.size ? options_.size().height : 24;
  // A page is one row less than the list, so one row stays in view as a landmark: 24 lines give a
  // list of 19 and a step of 18.
  const int page = std::max(1, ListHeight(height) - 1);
  const size_t v = Index(view_);
  if (const auto delta = MoveOf(key, page)) {
    // Has to be taken ahead of Move, which changes top_ and with it the rows that Wanted returns.
    const std::vector<std::string> before = open_ ? std::vector<std::string>{} : Wanted().rows;
    Move(*delta);
    return RowsSoon(before);
  }
  if (key == "h" || key == "?") {
    help_ = true;
  } else if (key == "esc") {
    if (open_) {
      open_.reset();
      page_top_ = 0;
      return RefreshSoon();
    }
  } else if (open_) {
    // The keys below act on the lists, which an open host hides, so they are ignored until Esc
    // closes it.
    return {};
  } else if (key == "/") {
    typing_ = true;
    typed_ = filter_text_;
  } else if (key == "tab") {
    view_ = static_cast<fleet::View>((v + 1) % 3);
    return RefreshSoon();
  } else if (key == "<" || key == ">") {
    const size_t columns = view_ == fleet::View::Hosts ? kHostColumns.size() : kOwnerColumns.size();
    // Stepping back adds columns - 1 instead of subtracting 1, which would wrap the unsigned value
    // at 0: on hosts, column 0 with < gives (0 + 5) % 6 = 5.
    order_[v].column = (order_[v].column + (key == ">" ? 1 : columns - 1)) % columns;
    // A new order brings other hosts on screen, and their detail has to be asked for. The
    // selection is a position, so it may now rest on a different row.
    return RefreshSoon();
  } else if (key == "I") {
    order_[v].inverted = !order_[v].inverted;
    return RefreshSoon();
  } else if (key == "enter" && view_ == fleet::View::Hosts && last_.fleet) {
    // Uses the same filter and order as HostsBody, so the selected position names the host that is
    // highlighted.
    const auto rows = HostRows(*last_.fleet, filter_.get(), order_[0]);
    // Fails when the filter leaves no rows, and Enter then does nothing.
    if (selected_[0] < rows.size()) {
      open_ = rows[selected_[0]]->instance;
      page_top_ = 0;
      return RefreshSoon();
    }
  }
  return {};
}

std::string Screen::View() const {
  const term::Size size = options_.size ? options_.size() : term::Size{100, 30};
  return Render(size.width, size.height);
}

// Draws at the given height in place of the terminal's; zero or less means the terminal's own
// height.
std::string Screen::ViewTop(int rows) const {
  const term::Size size = options_.size ? options_.size() : term::Size{100, 30};
  return Render(size.width, rows > 0 ? rows : size.height);
}

string Screen::HeaderLine(int width) const {
  string s = Paint("kestu-fleet", theme::kTitle) + "  ";
  if (last_.fleet) {
    // The time of the figures first: it says how much to trust the rest.
    s += Clock(last_.at) + " (" + std::to_string(last_.took.count()) + " ms";
    // A failed refresh does not replace last_, so its time is that of the last good one, and the
    // age tells how old the figures have become.
    if (error_) {
      const auto age = std::chrono::duration_cast<std::chrono::seconds>(options_.now() - last_.at);
      s += ", " + Age(age) + " ago";
    }
    s += ")  ";
  }
  s += options_.server;
  if (last_.fleet) {
    const Fleet& f = *last_.fleet;
    s += "  hosts " + std::to_string(f.up) + " up / " + std::to_string(f.down) + " down / " +
         std::to_string(f.hosts.size()) + " total";
    if (f.stale > 0) s += ", " + std::to_string(f.stale) + " stale";
    if (f.failing > 0) s += ", " + std::to_string(f.failing) + " failing";
    s += "  DCUs " + Count(f.dcus) + "  alerts " + Count(f.alerts);
  }
  return Fit(s, width);
}

string Screen::FleetLine(int width) const {
  // A blank line is returned and not none, since Render expects this line at a fixed place.
  if (!last_.fleet) return Fit("", width);
  const Fleet& f = *last_.fleet;
  string s = "fleet  util " + Percent(f.utilization) + "  memory " +
             Memory(f.memory_used, f.memory_total) + "  power " + Watts(f.power) + "  hottest ";
  if (f.hottest) {
    s += Celsius(f.hottest->celsius) + " " + f.hottest->instance + " dcu " + f.hottest->dcu;
  } else {
    s += string(kUnknown);
  }
  return Fit(s, width);
}

string Screen::TabsLine(int width) const {
  static constexpr std::array<std::string_view, 3> kTabs = {"Hosts", "Jobs", "Users"};
  string s;
  for (size_t i = 0; i < kTabs.size(); ++i) {
    // With a host open no tab is highlighted; the host's own name is, after the tabs.
    const bool on = i == Index(view_) && !open_;
    s += on ? "\x1b[7m " + string(kTabs[i]) + " \x1b[0m" : " " + string(kTabs[i]) + " ";
    s += " ";
  }
  if (open_) s += "\x1b[7m " + *open_ + " \x1b[0m ";
  if (!filter_text_.empty()) s += "  filter: " + filter_text_;
  return Fit(s, width);
}

// One line serves several messages, and the first that applies wins: typing, a failed refresh, a
// bad filter, a server warning, then the key hints. Of several warnings the first is shown.
string Screen::StatusLine(int width) const {
  string s;
  if (typing_) {
    s = "filter: " + typed_ + "█   Enter applies, Esc clears";
  } else if (error_) {
    s = Paint("! " + *error_ + (have_figures_ ? "; the figures are from " + Clock(last_.at) : ""),
              theme::kDown);
  } else if (filter_error_) {
    s = Paint(*filter_error_, theme::kWarn);
  } else if (!warnings_.empty()) {
    s = Paint("server warns: " + warnings_.front(), theme::kWarn);
  } else if (open_) {
    s = "esc back  up/down scroll  h help  q quit";
  } else {
    s = "h help  q quit  up/down move  enter open  tab jobs/users  / filter  < > sort  I invert";
  }
  return Fit(s, width);
}

// Needs last_.fleet to be set, which Render checks before the call. The result starts with the
// column titles, and these count towards `height`.
std::vector<string> Screen::HostsBody(int width, int height) const {
  std::vector<string> out;
  const Fleet& f = *last_.fleet;
  const auto rows = HostRows(f, filter_.get(), order_[0]);
  int hostWidth = 12;
  int devices = 4;
  // Widths come from every filtered row, not just the visible ones, so the columns do not shift
  // while scrolling. The limits keep host names between 12 and 32 wide and device cells between 4
  // and 16.
  for (const Host* h : rows) {
    hostWidth = std::max(hostWidth, style::Width(h->instance));
    if (h->dcus) devices = std::max(devices, *h->dcus);
  }
  hostWidth = std::min(hostWidth, 32);
  devices = std::min(devices, 16);
  const Order o = order_[0];
  // The number is the sort column in kHostColumns and Figure, not the place on the line: STATE is
  // drawn second but is column 5.
  auto title = [&](size_t column, std::string_view name) {
    return Title(name, o.column == column, o.inverted, column != 0);
  };
  string head = "  " + Fit(title(0, "HOST"), hostWidth) + " " + Fit(title(5, "STATE"), 7) + " " +
                Fit(title(1, "UTIL"), 6, true) + " " + Fit("DCUS", devices) + " " +
                Fit(title(2, "MEMORY"), 13, true) + " " + Fit(title(3, "TEMP"), 6, true) + " " +
                Fit(title(4, "POWER"), 7, true) + " HOLDER";
  out.push_back(Fit(head, width));
  const size_t top = top_[0];
  for (size_t i = top; i < rows.size() && static_cast<int>(out.size()) < height; ++i) {
    const Host& h = *rows[i];
    const bool sel = i == selected_[0];
    const std::vector<Cell>* cells = h.detailed ? &h.cells : nullptr;
    const std::optional<std::string>* holder = h.detailed ? &h.holder : nullptr;
    // Detail from the fleet's own refresh comes first; what scrolling fetched fills in for hosts
    // without it.
    if (const auto it = scrolled_.find(h.instance);
        !cells && it != scrolled_.end() && !it->second.cells.empty()) {
      cells = &it->second.cells;
      holder = &it->second.holder;
    }
    const char* colour = StateColour(h.state);
    // Padded before it is painted, so the colour codes sit outside the seven columns of text.
    const string state =
        colour ? Paint(Fit(StateName(h.state), 7), colour) : Fit(StateName(h.state), 7);
    string line = (sel ? "> " : "  ") + Selected(Fit(h.instance, hostWidth), sel) + " " + state +
                  " " + Fit(Percent(h.utilization), 6, true) + " " + Cells(cells, devices) + " " +
                  Fit(Memory(h.memory_used, h.memory_total), 13, true) + " " +
                  Fit(Celsius(h.temperature), 6, true) + " " + Fit(Watts(h.power), 7, true) + " " +
                  (holder ? holder->value_or("-") : "");
    out.push_back(Fit(line, width));
  }
  if (rows.empty())
    out.push_back(
        Fit(f.hosts.empty() ? "  no host matches the selector" : "  no host matches the filter",
            width));
  return out;
}

// Serves both the jobs and the users list, which differ in their data, their first title and their
// slot in the per-view state.
std::vector<string> Screen::OwnersBody(int width, int height) const {
  std::vector<string> out;
  const size_t v = Index(view_);
  const auto& owners = view_ == fleet::View::Jobs ? last_.workloads : last_.users;
  const Order o = order_[v];
  auto title = [&](size_t column, std::string_view name) {
    return Title(name, o.column == column, o.inverted, column != 0);
  };
  const std::string_view name = view_ == fleet::View::Jobs ? "JOB / POD / CONTAINER" : "USER";
  out.push_back(Fit("  " + Fit(title(0, name), 40) + " " + Fit(title(4, "HOSTS"), 6, true) + " " +
                        Fit(title(3, "DCUS"), 6, true) + " " + Fit(title(2, "MEMORY"), 9, true) +
                        " " + Fit(title(1, "UTIL"), 7, true),
                    width));
  // Null means the list has not been answered yet, which differs from an answer with no rows in
  // it.
  if (!owners) {
    out.push_back(Fit("  asking the server…", width));
    return out;
  }
  const auto rows = OwnerRows(*owners, filter_.get(), o);
  for (size_t i = top_[v]; i < rows.size() && static_cast<int>(out.size()) < height; ++i) {
    const Owner& w = *rows[i];
    const bool sel = i == selected_[v];
    // Processes without the label are summed under an empty name, which would otherwise leave a
    // blank row.
    const string shown = w.name.empty() ? "(none)" : w.name;
    out.push_back(Fit((sel ? "> " : "  ") + Selected(Fit(shown, 40), sel) + " " +
                          Fit(Count(w.hosts), 6, true) + " " + Fit(Count(w.dcus), 6, true) + " " +
                          Fit(GiB(w.memory), 9, true) + " " + Fit(Percent(w.utilization), 7, true),
                      width));
  }
  if (rows.empty()) out.push_back(Fit("  no device process", width));
  return out;
}

std::vector<string> Screen::PageBody(int width, int height) const {
  std::vector<string> out;
  // The open host is remembered by name and looked up in each new fleet. If it is no longer there
  // the pointer stays null and the page says "gone".
  const Host* host = nullptr;
  if (last_.fleet) {
    for (const Host& h : last_.fleet->hosts) {
      if (h.instance == *open_) host = &h;
    }
  }
  // Until the open host's answer arrives, last_.page may be null or still hold the host opened
  // before it.
  if (!last_.page || last_.page->instance != *open_) {
    out.push_back(Fit("  asking the server about " + *open_ + "…", width));
    return out;
  }
  const HostPage& p = *last_.page;
  out.push_back(Fit("  " + *open_ + "  " + (host ? StateName(host->state) : "gone") + "  " +
                        std::to_string(p.devices.size()) + " DCUs",
                    width));
  out.push_back(
      Fit("  DCU  NAME                 LEVEL      BUS ID        ECC   UTIL   TEMP  "
          "POWER / CAP       MEMORY        MODE",
          width));
  for (const Device& d : p.devices) {
    const string ecc = d.ecc ? (*d.ecc ? "On" : "Off") : string(kUnknown);
    out.push_back(Fit("  " + Fit(d.dcu, 4) + " " + Fit(d.name.value_or(string(kUnknown)), 20) +
                          " " + Fit(d.level.value_or(string(kUnknown)), 10) + " " +
                          Fit(d.bus_id.value_or(string(kUnknown)), 13) + " " + Fit(ecc, 3) + " " +
                          Fit(Percent(d.utilization), 6, true) + " " +
                          Fit(Celsius(d.temperature), 6, true) + " " +
                          Fit(Watts(d.power) + " / " + Watts(d.power_cap), 13, true) + " " +
                          Fit(Memory(d.memory_used, d.memory_total), 13, true) + " " +
                          d.mode.value_or(string(kUnknown)),
                      width));
  }
  out.push_back(Fit("", width));
  out.push_back(
      Fit("  DCU  PID      USER         COMMAND          CONTAINER     POD UID       "
          "JOB        DEVICE MEM",
          width));
  auto orDash = [](const string& s) { return s.empty() ? string("-") : s; };
  // Scrolling moves the processes alone; the devices above them are listed in full each time.
  for (size_t i = page_top_; i < p.processes.size() && static_cast<int>(out.size()) < height; ++i) {
    const Process& q = p.processes[i];
    out.push_back(Fit("  " + Fit(q.dcu, 4) + " " + Fit(q.pid, 8) + " " + Fit(orDash(q.user), 12) +
                          " " + Fit(orDash(q.command), 16) + " " + Fit(orDash(q.container), 13) +
                          " " + Fit(orDash(q.pod_uid), 13) + " " + Fit(orDash(q.slurm_job), 10) +
                          " " + Fit(GiB(q.memory), 10, true),
                      width));
  }
  if (p.processes.empty()) out.push_back(Fit("  no device process", width));
  return out;
}

string Screen::Render(int width, int height) const {
  // Very small sizes are raised to 20 columns and 5 lines, which leaves room for the fixed lines
  // and one line of body.
  width = std::max(width, 20);
  height = std::max(height, kChromeLines);
  std::vector<string> lines = {HeaderLine(width), FleetLine(width), TabsLine(width)};
  // Four lines lie outside the body: header, fleet, tabs and status. The titles are part of it, so
  // 24 lines give a body of 20, one title line and the 19 rows ListHeight counts.
  const int bodyHeight = height - 4;
  std::vector<string> body;
  if (!last_.fleet) {
    body.push_back(Fit("  waiting for the first answer from " + options_.server + "…", width));
  } else if (open_) {
    body = PageBody(width, bodyHeight);
  } else if (view_ == fleet::View::Hosts) {
    body = HostsBody(width, bodyHeight);
  } else {
    body = OwnersBody(width, bodyHeight);
  }
  // Grey marks figures that a failed refresh left standing; before the first answer there are none
  // to mark.
  const bool greyed = error_.has_value() && have_figures_;
  for (string& line : body) lines.push_back(greyed ? Grey(line) : line);
  while (static_cast<int>(lines.size()) < height - 1) lines.push_back(Fit("", width));
  lines.push_back(StatusLine(width));
  if (greyed) {
    // The tabs and the status line keep their colours, so the error itself stands out from the old
    // figures.
    lines[0] = Grey(lines[0]);
    lines[1] = Grey(lines[1]);
  }
  string screen = style::JoinLines(lines);
  return help_ ? WithHelp(screen, width) : screen;
}

}  // namespace kestu::fleet
