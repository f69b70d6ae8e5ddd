#include "cmd/kestu/tui/header.h"

#include <cstdio>
#include <ctime>

#include "cmd/kestu/tui/utils.h"
#include "lib/style/style.h"

namespace kestu::tui {
namespace {

// The device table's column titles; the bars stand in the border columns of its blocks.
constexpr const char* kColumnTitles =
    "\n"
    "├───────────────────────────────┬──────────────────────┬──────────────────────┤\n"
    "│ DCU  Name   Performance Level │ Bus-Id        DisP.A │ MIG M.           ECC │\n"
    "│ Fan  Temp       Pwr:Usage/Cap │         Memory-Usage │ DCU-Util   PowerMode │\n";

std::string LocalTime(Clock::time_point t) {
  const std::time_t secs = Clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// One cell of the version row: a space, the text, and spaces up to `width` columns. A text
// too long for the cell keeps its start and is cut, so that the row keeps its frame.
std::string VersionCell(int width, const std::string& text) {
  const int room = width - 2;
  const std::string fitted = style::Width(text) > room ? FitText(text, room) : text;
  return style::Style().Padding(0, 1, 0, 1).Width(width).Render(fitted);
}

}  // namespace

term::Cmd ModelHeader::Init() {
  t = Clock::now();
  return {};
}

term::Cmd ModelHeader::Update(const term::Msg& msg) {
  const ModelMsg* snapshot = SnapshotOf(msg);
  if (snapshot == nullptr) return {};
  t = snapshot->t;
  status = snapshot->SourceStatus;
  DCUTopVersion = snapshot->MyVersion;
  if (snapshot->Version) {
    DriverVersion = snapshot->Version->DriverVersion;
    SMIVersion = snapshot->Version->SMIVersion;
  }
  return {};
}

std::string ModelHeader::hintLine() const {
  const std::string hint = "(Press " + KeyH() + " for help or " + KeyQ() + " for quit)";
  if (status.empty()) return LocalTime(t) + Space() + hint + "\n";
  // A run that failed or is late takes the room beside the hint, the gap before it included.
  return LocalTime(t) + "  " + hint + "  " + status + "\n";
}

std::string ModelHeader::versionRow() const {
  const std::string cells = VersionCell(18, "kestu: " + DCUTopVersion) +
                            VersionCell(35, "Driver Version: " + DriverVersion) +
                            VersionCell(24, "SMI Version: " + SMIVersion);
  return HeaderBorderStyle().Render(cells);
}

std::string ModelHeader::View() const { return hintLine() + versionRow() + kColumnTitles; }

std::string ModelHeader::ViewVersions() const { return hintLine() + versionRow() + "\n"; }

}  // namespace kestu::tui
