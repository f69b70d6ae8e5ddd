// The process table's keys: the selection, the order, the filter, the workload column and the
// kill box.

#include <algorithm>

#include "cmd/kestu/tui/process.h"
#include "lib/style/overlay.h"
#include "utils/kill.h"

namespace kestu::tui {
namespace {

// Counted in bytes, not characters: at 62 bytes a three-byte character is refused, while a
// one-byte one still fits.
constexpr size_t kMaxFilter = 64;
constexpr const char* kAllUsers = "all users";

// A key that types a character: one byte of printable ASCII, or one UTF-8 character (the
// decoder names every other key with a word: "up", "ctrl+a", "alt+x").
bool typesText(const std::string& key) {
  if (key.size() == 1) return key[0] >= 0x20 && key[0] < 0x7f;
  return !key.empty() && static_cast<unsigned char>(key[0]) >= 0x80;
}

// For "é", bytes c3 a9, a9 goes first as a continuation byte and c3 ends the loop, so the filter
// is not left ending in half a character.
void dropLastCharacter(std::string& s) {
  while (!s.empty()) {
    const auto c = static_cast<unsigned char>(s.back());
    s.pop_back();
    if ((c & 0xc0) != 0x80) break;  // not a continuation byte: the character's first
  }
}

}  // namespace

bool ModelProcessInfo::Captures() const { return typing || userBox || killBox; }

// Points into `rows`, so it holds only until indexRows() rebuilds them.
const backend::DCUProcessInfo* ModelProcessInfo::Selected() const {
  if (!scroll.selected || *scroll.selected >= rows.size()) return nullptr;
  return &rows[*scroll.selected];
}

void ModelProcessInfo::SetSender(KillBox::Sender s) { sender = std::move(s); }

// Stores the index for drawing, and the device and pid for indexRows(), which finds the process
// again by them after a new order, filter or snapshot.
void ModelProcessInfo::select(size_t row) {
  if (rows.empty()) return;
  row = std::min(row, rows.size() - 1);
  scroll.selected = row;
  selectedProcess = std::pair(rows[row].DCU(), rows[row].Pid());
  Reveal(row);
}

bool ModelProcessInfo::selectKey(const std::string& key) {
  if (rows.empty()) return false;
  const VisibleRows v = Visible();
  // Taken before ScrollKey() moves the view. With rows 0 to 9 of one device's 30 shown and row 3
  // selected, pgdown scrolls to row 10 and selects row 13. When every row is shown, ScrollKey()
  // does nothing and the page is the whole table, so the selection goes to an end.
  const size_t page = v.last - v.first + 1;
  const size_t last = rows.size() - 1;
  // The first key picks the top row in view; the next ones move from there.
  const bool none = !scroll.selected;
  const size_t at = none ? v.first : *scroll.selected;
  if (key == "up") {
    select(none || at == 0 ? at : at - 1);
  } else if (key == "down") {
    select(none ? at : std::min(at + 1, last));
  } else if (key == "pgup" || key == "pgdown") {
    // A page on, the highlight keeping its line: the rows in view turn over with it.
    const bool down = key == "pgdown";
    ScrollKey(key);
    select(down ? std::min(at + page, last) : (at > page ? at - page : 0));
  } else if (key == "home") {
    select(0);
  } else if (key == "end") {
    select(last);
  } else {
    return false;
  }
  return true;
}

// Every key counts as handled, also one that types nothing, and the rows are filtered anew after
// it. Esc drops only the text; a picked user stays.
bool ModelProcessInfo::typeFilter(const std::string& key) {
  if (key == "enter") {
    typing = false;
  } else if (key == "esc") {
    filter.text.clear();
    typing = false;
  } else if (key == "backspace") {
    dropLastCharacter(filter.text);
  } else if (typesText(key) && filter.text.size() + key.size() <= kMaxFilter) {
    filter.text += key;
  }
  indexRows();
  return true;
}

bool ModelProcessInfo::chooseUser(const std::string& key) {
  if (userBox->Move(key)) return true;
  if (key == "enter") {
    // Entry 0 is kAllUsers, stored as an empty user, which means no user filter. The pick is read
    // before the box is closed.
    filter.user = userBox->Selected() == 0 ? "" : userBox->SelectedItem();
    userBox.reset();
    indexRows();
  } else if (key == "esc" || key == "q" || key == "u") {
    userBox.reset();
  }
  return true;
}

void ModelProcessInfo::openKillBox() {
  const backend::DCUProcessInfo* row = Selected();
  if (row == nullptr) {
    notice = "k: select a process first (Up, Down)";
    return;
  }
  KillBox::Sender send = sender;
  if (!send) {
    send = [](const utils::ProcessIdentity& target, const utils::SignalChoice& signal) {
      return utils::SendSignal(target, signal);
    };
  }
  // The start ticks go with the pid, because the system can give a pid to another process once the
  // first has ended.
  killBox = std::make_unique<KillBox>(KillTarget{row->Pid(), row->StartTicks(), row->Cmd()},
                                      std::move(send));
}

// An open kill box gets the key first, then the user list, then the filter being typed; only after
// these do the selection and the table's commands see it. The notice is cleared up front, so one
// set by openKillBox() lasts until the next key.
bool ModelProcessInfo::Key(const std::string& key) {
  notice.clear();
  if (killBox) {
    if (!killBox->Key(key)) killBox.reset();
    return true;
  }
  if (userBox) return chooseUser(key);
  if (typing) return typeFilter(key);
  if (selectKey(key)) return true;
  if (key == "<" || key == ">") {
    order = {StepColumn(order.column, key == ">" ? 1 : -1, workloadShown), false};
  } else if (key == "I") {
    order.inverted = !order.inverted;
  } else if (key == "M") {
    order = {Column::kDCUMem, false};
  } else if (key == "P") {
    order = {Column::kCPU, false};
  } else if (key == "T") {
    order = {Column::kTime, false};
  } else if (key == "/") {
    typing = true;
  } else if (key == "u") {
    std::vector<std::string> users = {kAllUsers};
    // From Cache rather than `rows`, so a filter in force does not shorten the list.
    for (auto& u : UsersOf(Flatten(Cache))) users.push_back(std::move(u));
    const auto at = std::ranges::find(users, filter.user);
    const size_t picked = at == users.end() ? 0 : static_cast<size_t>(at - users.begin());
    userBox.emplace(std::move(users), picked);
  } else if (key == "c") {
    workloadShown = !workloadShown;
    // A hidden column cannot stay the sort column, so the order falls back to the default.
    if (!workloadShown && order.column == Column::kWorkload) order = {};
  } else if (key == "k" || key == "f9") {
    openKillBox();
  } else if (key == "esc" && filter.Active()) {
    filter = {};
  } else {
    return false;
  }
  indexRows();
  return true;
}

std::optional<std::string> ModelProcessInfo::Box() const {
  if (killBox) return killBox->View(width);
  if (userBox) {
    std::vector<std::string> lines = {"Show the processes of which user?", ""};
    for (auto& l : userBox->Lines(10)) lines.push_back(std::move(l));
    lines.emplace_back("");
    lines.emplace_back("Enter picks; Esc cancels");
    return style::TitledBox("user", lines);
  }
  return std::nullopt;
}

}  // namespace kestu::tui
