#pragma once

// The device process table panel: per device the processes that hold device memory, with
// their host facts, framed and exactly as wide as the terminal was at start.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cmd/kestu/backend/main.h"
#include "cmd/kestu/tui/chooser.h"
#include "cmd/kestu/tui/kill.h"
#include "cmd/kestu/tui/rows.h"
#include "lib/style/style.h"
#include "lib/term/program.h"

namespace kestu::tui {

// Which rows the table shows when its body has fewer lines than the rows need. Rows are
// counted over every device's list in table order, from 0; a device's group is set off from the
// one before it by a rule, which takes a line of the body as a row does.
struct ProcessScroll {
  // The first row shown.
  size_t offset = 0;
  // The row the user is on, kept in view; none until a key selects one.
  std::optional<size_t> selected;
  // Lines the table's body has on screen; 0 while it has room for every row.
  int64_t lines = 0;
};

// The rows from `first` to `last` (inclusive, from 0) out of `total`.
struct VisibleRows {
  size_t first = 0, last = 0, total = 0;
};

class ModelProcessInfo : public term::Model {
 public:
  explicit ModelProcessInfo(int64_t width);

  // Builds the fixed texts from `width`, `style`, backend::User and backend::HostName.
  term::Cmd Init() override;
  // Takes the process lists of a ModelMsg snapshot; ignores every other message.
  term::Cmd Update(const term::Msg& msg) override;
  std::string View() const override;
  std::string ViewTop(int lines) const override;

  // Init with the user and host given here rather than read from the device state.
  void initTexts(std::string_view user, std::string_view host);
  // Builds the fixed texts again for a terminal of `width` columns.
  void Resize(int64_t width);

  // Lines the body needs to show every row: the rows and the rules between device groups, or
  // the one line that says there is no process.
  int64_t BodyLines() const;
  // Gives the body `lines` lines on screen (0: as many as it needs); the rows shown then
  // scroll, and the closing rule says which of them are shown.
  void SetBodyLines(int64_t lines);
  // The scroll keys: up, down, pgup, pgdown, home, end. False for any other key, and while
  // every row is shown.
  bool ScrollKey(const std::string& key);
  // Puts `row` in view, moving the rows shown as little as it takes.
  void Reveal(size_t row);
  const ProcessScroll& Scroll() const { return scroll; }
  // The rows in view; `total` is 0 without rows.
  VisibleRows Visible() const;

  // The table's own keys: the selection (up, down, pgup, pgdown, home, end), the order (<, >,
  // I, M, P, T), the filter (/, u, and esc to clear it), the workload column (c) and the kill
  // (k, f9). While Captures(), every key but ctrl+c is the table's. False for a key that
  // means nothing here.
  bool Key(const std::string& key);
  // A filter being typed or a box open: the table takes every key.
  bool Captures() const;
  // The box to lay over the screen (the user list, the kill box), if one is open.
  std::optional<std::string> Box() const;
  // The row the user is on, if any.
  const backend::DCUProcessInfo* Selected() const;
  const SortOrder& Order() const { return order; }
  const RowFilter& Filter() const { return filter; }
  bool WorkloadShown() const { return workloadShown; }
  // What the kill box sends with (utils::SendSignal unless a test says otherwise).
  void SetSender(KillBox::Sender sender);
  // Draws the highlight in `profile` from now on, instead of in what the terminal shows.
  void SetColorProfile(style::Profile profile) { profile_ = profile; }

  std::string Title;
  std::string DoubleMiddleLine;
  std::string MiddleLine;
  std::string BottomLine;
  std::string NoProceseLine;
  std::map<int64_t, std::vector<backend::DCUProcessInfo>> Cache;
  // Why the last listing failed, if it did.
  std::optional<std::string> unavailable;
  int64_t width;
  // The base of the user and host colours.
  style::Style style;

 private:
  std::string processRow(const backend::DCUProcessInfo& d, bool selected) const;
  // Rebuilds `rows` from Cache, in the order and through the filter chosen, and keeps the
  // selection on its process and the scroll within the rows.
  void indexRows();
  // Whether a rule sets row `i` off from the one before: a new device's group, while the
  // rows are in device order.
  bool ruleBefore(size_t i) const;
  // The two title lines as the order, the filter and the workload column have them.
  std::string titleLines() const;
  std::string columnTitles() const;
  int64_t workloadWidth() const;
  bool selectKey(const std::string& key);
  bool typeFilter(const std::string& key);
  bool chooseUser(const std::string& key);
  void select(size_t row);
  void openKillBox();
  // Lines rows `first` to `last` take on screen, with the rules between their groups.
  int64_t linesOf(size_t first, size_t last) const;
  // The last row that fits the body from row `first` on.
  size_t lastFitting(size_t first) const;
  // The first row from which the last row is in view.
  size_t lastOffset() const;
  bool scrolling() const;
  // The closing rule, with the rows shown and their count when not all are.
  std::string closingRule() const;

  std::string userName, hostName, userHost;
  // The rows as shown: filtered and ordered.
  std::vector<backend::DCUProcessInfo> rows;
  size_t totalRows = 0;
  ProcessScroll scroll;
  // The selected process, found again in every new list.
  std::optional<std::pair<int64_t, int32_t>> selectedProcess;
  SortOrder order;
  RowFilter filter;
  bool workloadShown = false;
  bool typing = false;
  std::optional<Chooser> userBox;
  std::unique_ptr<KillBox> killBox;
  KillBox::Sender sender;
  // A word for the user in the title line, until the next key.
  std::string notice;
  std::optional<style::Profile> profile_;
  // The style of the highlighted row and the sort column's title, in the profile drawn in.
  style::Style highlight() const;
};

}  // namespace kestu::tui
