/*
 * Samples the host and the devices, charts the figures and draws them as a framed panel of two
 * rows of charts. A snapshot reaches Update, which copies its devices into Cache; updateInfo then
 * makes one sample, publishes it as `current`, feeds the four charts and enters it in a bounded
 * history. The views take no sample themselves: they read `current`, the charts and two rules kept
 * as ready strings. Those rules depend on the width and the axis style, so a change of either has
 * to go through buildRules.
 */
#include "cmd/kestu/tui/sysload.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cmd/kestu/tui/snapshot.h"
#include "cmd/kestu/tui/theme.h"
#include "cmd/kestu/tui/utils.h"
#include "lib/text/repeat.h"
#include "lib/text/split.h"
#include "utils/unit.h"

namespace kestu::tui {
namespace {

// Two rows of charts of this height and the two rules make the panel's twelve lines.
constexpr int64_t kChartHeight = 5;

// For short texts: the result is cut at 255 bytes. The arguments go on to a C variadic call, so a
// std::string has to be passed as its c_str().
template <class... Args>
std::string Sprintf(const char* format, Args... args) {
  char buf[256];
  std::snprintf(buf, sizeof buf, format, args...);
  return buf;
}

// Charts take finite numbers only.
double Finite(double v) { return std::isfinite(v) ? v : 0; }

// Five colours evenly spaced between the two theme colours, at 1/6 to 5/6 of the way; neither end
// is among them.
std::vector<style::Color> Blends() {
  const auto red = style::Color::Hex(theme::kLoadBlendFrom);
  const auto green = style::Color::Hex(theme::kLoadBlendTo);
  std::vector<style::Color> out;
  for (int k = 1; k <= 5; ++k) out.push_back(style::BlendLab(red, green, k / 6.0));
  return out;
}

// The mean of the known figures among `figures`, entered in `known` by device id; unknown when
// none is known.
template <typename Figure>
std::optional<float> knownMean(const std::map<int64_t, backend::DCUInfo>& cache, Figure figure,
                               DeviceFigures& known) {
  // `known` must come in empty, since its size is the divisor below and entries left from before
  // would skew the mean.
  float sum = 0;
  known.reserve(cache.size());
  for (const auto& [id, info] : cache) {
    const std::optional<float>& v = figure(info);
    if (!v) continue;
    sum += *v;
    // The map is walked in ascending id, so the entries get the order DeviceFigures asks for
    // without a sort.
    known.emplace_back(id, *v);
  }
  // Also keeps the division below from dividing by zero. Devices at 10, unknown and unknown give
  // 10 / 1 = 10, not a third of it.
  if (known.empty()) return std::nullopt;
  return sum / static_cast<float>(known.size());
}

void averageDevices(const std::map<int64_t, backend::DCUInfo>& cache, SysLoadInfo& s) {
  s.DCUMemUsageAvg = knownMean(
      cache, [](const backend::DCUInfo& d) -> const auto& { return d.MemUsedPerent(); },
      s.DCUMemUsage);
  s.DCUUsageAvg = knownMean(
      cache, [](const backend::DCUInfo& d) -> const auto& { return d.DCUUTil(); }, s.DCUUsage);
}

// " <label>: 12.5%", or N/A for an unknown figure. In a chart narrower than that the value
// goes under its label, so neither is cut.
std::string percentText(const char* label, const std::optional<float>& v, int64_t columns) {
  const std::string value = v ? Sprintf("%.1f%%", static_cast<double>(*v)) : "N/A";
  std::string text = Sprintf(" %s: %s", label, value.c_str());
  // " AVG DCU MEM: 40.0%" takes 19 columns: a chart of 19 keeps it on one line, one of 14 gets the
  // label on its first line and the value on the next.
  if (style::Width(text) > columns) text = Sprintf(" %s:\n %s", label, value.c_str());
  return text;
}

// `text` laid over the chart's view. A chart of no columns has nothing to lay it over; its view
// of empty lines ends with a newline, which the stacking would answer with one line more.
std::string overChart(const std::string& text, const MyTimeChart& chart, style::Position vPos) {
  std::string view = chart.View();
  if (chart.width <= 0) return view;
  return StackPosition(text, view, vPos, style::Left);
}

// The rows of the chart's view with `text` laid over them as overChart lays it.
std::vector<std::string> overChartRows(const std::string& text, const MyTimeChart& chart,
                                       style::Position vPos) {
  const std::string view = chart.View();
  std::vector<std::string> rows;
  text::ForEachPiece(view, '\n', [&](std::string_view row) { rows.emplace_back(row); });
  const std::vector<std::string_view> lines = text::Split(text, '\n');
  const int64_t count = static_cast<int64_t>(lines.size());
  // At the bottom the last line of the text falls on the chart's last row: two lines over five
  // rows start at row 3. Any position other than Bottom counts as the top.
  const int64_t first = vPos == style::Bottom ? static_cast<int64_t>(rows.size()) - count : 0;
  for (int64_t j = 0; j < count; ++j) {
    // A text with more lines than the chart has rows makes `first` negative or runs past the end;
    // those lines are dropped instead of indexing outside `rows`.
    if (first + j < 0 || first + j >= static_cast<int64_t>(rows.size())) continue;
    std::string& row = rows[static_cast<size_t>(first + j)];
    row = StackLine(lines[static_cast<size_t>(j)], row, 0);
  }
  return rows;
}

}  // namespace

std::string genXAxis(int64_t l) { return genXAxis(l, axisFStyle()); }

// Builds the axis from its right end leftwards, one labelled tick at a time, and fills what is
// left over with a plain line. At two seconds a column the 30 s tick is the 15th column from the
// right, and minute i has its tick at column i * 30.
std::string genXAxis(int64_t l, const style::Style& labelStyle) {
  // "30s", the tick and 14 columns after it make 18, the least that holds a label. A negative
  // width gives an empty text.
  if (l < 18) return text::Repeat("─", l);
  std::string axis = labelStyle.Render("30s") + "├" + text::Repeat("─", 14);
  // The 60 s tick needs 30 columns and its label 3 more.
  if (l < 33) return text::Repeat("─", l - 18) + axis;
  for (int64_t i = 1;; ++i) {
    const std::string label = std::to_string(i * 60) + "s";
    // Measured in columns, since the bytes of the box characters and of any colour sequences would
    // count too many.
    const int64_t axisWidth = style::Width(axis);
    if (l < i * 30 + static_cast<int64_t>(label.size()))
      return text::Repeat("─", l - axisWidth) + axis;
    // The fill joins the new tick to the axis so far. For i = 2 the axis is 33 wide, so 60 - 33 -
    // 1 = 26 columns go between, and with "120s" and its tick the axis becomes 64 wide.
    axis = labelStyle.Render(label) + "├" + text::Repeat("─", i * 30 - axisWidth - 1) + axis;
  }
}

// The null sources make the constructor fall back to the real host and the system clock.
std::unique_ptr<ModelSysLoad> NewModelSysLoad(int64_t width) {
  return std::make_unique<ModelSysLoad>(width, nullptr, nullptr);
}

ModelSysLoad::ModelSysLoad(int64_t width_, SysInfoSource readSysInfo_, ClockSource now_)
    : width(width_), readSysInfo(std::move(readSysInfo_)), now(std::move(now_)) {
  // The default source holds `this` to reach cpuSampler, so the panel has to stay at one address
  // for as long as it is used.
  if (!readSysInfo) readSysInfo = [this] { return utils::GetSysInfo(cpuSampler); };
  if (!now) now = [] { return Clock::now(); };
  // One reading for all four charts, so their time ranges start out equal.
  const auto t = now();
  const int64_t left = theme::kLoadLeftWidth;
  const int64_t right = theme::LoadRightWidth(width);
  SysMem = NewTimeChart(left, kChartHeight, 0, 100, {{"default", theme::kMemChart}}, t);
  SysCPU = NewTimeChart(left, kChartHeight, 0, 100, {{"default", theme::kCPUChart}}, t);
  DCU = NewTimeChart(right, kChartHeight, 0, 100, {{"default", theme::kDCUChart}}, t);
  DCUMem = NewTimeChart(right, kChartHeight, 0, 100, {{"default", theme::kDCUMemChart}}, t);
  // Has to be set before buildRules, which draws the axis labels with it.
  axisStyle = axisFStyle();
  buildRules();
  colors = Blends();
}

// The left half has a fixed width; the right one takes what the terminal leaves. The views copy
// both rules as they stand.
void ModelSysLoad::buildRules() {
  const int64_t left = theme::kLoadLeftWidth;
  const int64_t right = theme::LoadRightWidth(width);
  const style::Border& b = myBorder();
  topLine = b.middle_left + genXAxis(left, axisStyle) + b.middle + genXAxis(right, axisStyle) +
            b.middle_right;
  bottomLine = "╞" + text::Repeat(b.bottom, left) + "╧" + text::Repeat(b.bottom, right) + "╡";
}

void ModelSysLoad::SetColorProfile(style::Profile profile) {
  axisStyle.SetProfile(profile);
  for (MyTimeChart* chart : {SysMem.get(), SysCPU.get(), DCU.get(), DCUMem.get()}) {
    chart->SetColorProfile(profile);
  }
  // The labels' colour sequences are part of topLine, so the rule has to be made again.
  buildRules();
}

void ModelSysLoad::Resize(int64_t width_) {
  if (width_ == width) return;
  // Set before the calls below, as buildRules reads the member. The left charts keep their fixed
  // width and need no resizing.
  width = width_;
  const int64_t right = theme::LoadRightWidth(width);
  const auto t = now();
  DCU->Resize(right, t);
  DCUMem->Resize(right, t);
  buildRules();
}

SysLoadInfo ModelSysLoad::hostSample(Clock::time_point t) {
  SysLoadInfo s;
  // On a failed read the host figures stay at zero and HostKnown stays false, so readers must
  // check HostKnown before they use them.
  if (auto host = readSysInfo()) {
    s.Load1 = host->LoadAverage1;
    s.Load5 = host->LoadAverage5;
    s.Load15 = host->LoadAverage15;
    s.MemTotal = host->MemTotal;
    s.SwapTotal = host->SwapTotal;
    s.MemUsed = host->MemUsage;
    s.SwapUsed = host->SwapUsage;
    s.MemUsedPercent = host->MemUsagePercent;
    s.SwapUsedPercent = host->SwapUsagePercent;
    s.CPUPercent = host->CPUPercent;
    s.HostKnown = true;
  }
  s.T = t;
  s.DCUUsage.clear();
  s.DCUMemUsage.clear();
  s.DCUUsageAvg.reset();
  s.DCUMemUsageAvg.reset();
  return s;
}

// The first sample goes into `current` alone, not into the charts or the history, so a frame drawn
// before the first snapshot shows the host's figures and N/A for the device means.
term::Cmd ModelSysLoad::Init() {
  DCU->Init();
  DCUMem->Init();
  SysMem->Init();
  SysCPU->Init();
  current = std::make_shared<const SysLoadInfo>(hostSample(now()));
  return {};
}

term::Cmd ModelSysLoad::Update(const term::Msg& msg) {
  const ModelMsg* snapshot = SnapshotOf(msg);
  if (snapshot == nullptr) return {};
  Cache = snapshot->DCUInfo;
  updateInfo(snapshot->t);
  return {};
}

// Samples the host now but stamps the sample with the snapshot's time `t`. The means come from
// Cache, so Update has to fill that first.
void ModelSysLoad::updateInfo(Clock::time_point t) {
  SysLoadInfo s = hostSample(t);
  averageDevices(Cache, s);
  // Shared as const once it is complete: the means are entered before this, and nothing changes
  // the sample afterwards.
  auto sample = std::make_shared<const SysLoadInfo>(std::move(s));
  current = sample;

  // The time the charts move on to, read once for all four; the points themselves carry `t`.
  const auto chartNow = now();
  // An unknown figure adds no point: the chart moves on without one. The charts are fed one
  // after another: handing each to a thread of its own cost more CPU than drawing it.
  auto feed = [&](MyTimeChart* widget, std::optional<double> value) {
    TimePoints points;
    if (value) points["default"] = {{t, Finite(*value)}};
    widget->PutPoint(points, chartNow);
  };
  auto known = [](const std::optional<float>& v) -> std::optional<double> {
    return v ? std::optional<double>(*v) : std::nullopt;
  };
  // Without this check the zeros of an unread host would be charted as real figures.
  const bool host = sample->HostKnown;
  feed(SysMem.get(), host ? std::optional<double>(sample->MemUsedPercent) : std::nullopt);
  feed(SysCPU.get(), host ? std::optional<double>(sample->CPUPercent) : std::nullopt);
  feed(DCU.get(), known(sample->DCUUsageAvg));
  feed(DCUMem.get(), known(sample->DCUMemUsageAvg));

  SysInfo.Set(t, *sample);
  Keys.push(t);
  // Keys yields its earliest time first, so the 601st entry pushes out the oldest sample. Delete
  // has to come before pop, which would put the next time on top.
  if (Keys.size() > kSysLoadHistory) {
    SysInfo.Delete(Keys.top());
    Keys.pop();
  }
}

ModelSysLoad::Texts ModelSysLoad::texts() const {
  // Stands in until Init has run: its host and means are unknown, so the texts read N/A.
  static const SysLoadInfo kNoSample;
  const SysLoadInfo& c = current ? *current : kNoSample;
  Texts t;
  if (c.HostKnown) {
    t.load = Sprintf(" Load Average: %.2f %.2f %.2f\n CPU: %.1f%%", c.Load1, c.Load5, c.Load15,
                     c.CPUPercent);
    t.mem = Sprintf(
        " MEM: %s (%.1f%%)",
        utils::MemorySize{c.MemUsed, utils::StorageCapacityUnit::Byte}.HumanReadStr(1).c_str(),
        c.MemUsedPercent);
  } else {
    t.load = " Load Average: N/A\n CPU: N/A";
    t.mem = " MEM: N/A";
  }
  const int64_t right = theme::LoadRightWidth(width);
  t.dcuMem = percentText("AVG DCU MEM", c.DCUMemUsageAvg, right);
  t.dcu = percentText("AVG DCU UTL", c.DCUUsageAvg, right);
  return t;
}

// Swaps the last line of View for one with closing corners. Both ways View is built end in
// bottomLine and one newline, which is what the cut by byte counts relies on. The old corners have
// the same length in bytes, so taking twice the size of one removes both.
std::string ModelSysLoad::ViewClosing() const {
  std::string view = View();
  // The rule under the charts, with the frame's bottom corners.
  const std::string closing =
      "╘" +
      bottomLine.substr(std::string("╞").size(), bottomLine.size() - 2 * std::string("╞").size()) +
      "╛";
  return view.substr(0, view.size() - bottomLine.size() - 1) + closing + "\n";
}

std::string ModelSysLoad::ViewFolded(bool closesFrame) const {
  static const SysLoadInfo kNoSample;
  const SysLoadInfo& c = current ? *current : kNoSample;
  const std::string mem =
      utils::MemorySize{c.MemUsed, utils::StorageCapacityUnit::Byte}.HumanReadStr(1);
  auto percent = [](const std::optional<float>& v) {
    return v ? Sprintf("%.1f%%", static_cast<double>(*v)) : std::string("N/A");
  };
  // The two side borders take a column each.
  const int64_t inner = width - 2;
  // The host's figures, unknown when the host could not be read for this sample.
  const std::string load =
      c.HostKnown ? Sprintf("%.2f %.2f %.2f", c.Load1, c.Load5, c.Load15) : std::string("N/A");
  const std::string cpu = c.HostKnown ? Sprintf("%.1f%%", c.CPUPercent) : std::string("N/A");
  const std::string memory =
      c.HostKnown ? Sprintf("%s (%.1f%%)", mem.c_str(), c.MemUsedPercent) : std::string("N/A");
  // The figures of the charts on one line; shorter labels where the long ones do not fit.
  std::string line = Sprintf(
      " Load Average: %s  CPU: %s  MEM: %s  AVG DCU "
      "MEM: %s  AVG DCU UTL: %s",
      load.c_str(), cpu.c_str(), memory.c_str(), percent(c.DCUMemUsageAvg).c_str(),
      percent(c.DCUUsageAvg).c_str());
  // With a load of "0.50 0.25 1.75" and 3.0GiB in use the long form takes 101 columns and the
  // short one 85: 120 columns leave room for the first, 94 for the second.
  if (style::Width(line) > inner) {
    line =
        Sprintf(" Load: %s  CPU: %s  MEM: %s  DCU MEM: %s  DCU UTL: %s", load.c_str(), cpu.c_str(),
                memory.c_str(), percent(c.DCUMemUsageAvg).c_str(), percent(c.DCUUsageAvg).c_str());
  }
  // The rule gets the columns of the bars above it, then of those below; an empty second list
  // gives it closing corners.
  const style::Border& b = myBorder();
  return b.left + FitText(line, inner) + b.right + "\n" +
         JoinRule(width, {0, width - 1},
                  closesFrame ? std::initializer_list<int64_t>{}
                              : std::initializer_list<int64_t>{0, width - 1}) +
         "\n";
}

std::string ModelSysLoad::ViewByJoining() const {
  const Texts t = texts();
  // The left block draws the bar between the halves as its right border, so the right block has no
  // left border; with both the bar would be doubled.
  kestu::style::Style left = style, right = style;
  left.SetBorder(myBorder(), false, true, false, true);
  right.SetBorder(myBorder(), false, true, false, false);
  // The upper texts lie on the first rows of their charts and the lower ones on the last rows,
  // each next to the panel's outer edge.
  const std::string up = kestu::style::JoinHorizontal(
      kestu::style::Top, {left.Render(overChart(t.load, *SysCPU, kestu::style::Top)),
                          right.Render(overChart(t.dcuMem, *DCUMem, kestu::style::Top))});
  const std::string down = kestu::style::JoinHorizontal(
      kestu::style::Top, {left.Render(overChart(t.mem, *SysMem, kestu::style::Bottom)),
                          right.Render(overChart(t.dcu, *DCU, kestu::style::Bottom))});
  return kestu::style::JoinVertical(kestu::style::Left, {up, topLine, down, bottomLine}) + "\n";
}

std::string ModelSysLoad::View() const {
  // With columns on both sides every row of a block is as wide as its chart, so framing and
  // joining the blocks, which measure every line, only put the rules between the rows.
  if (theme::LoadRightWidth(width) <= 0) return ViewByJoining();
  const Texts t = texts();
  const auto upLeft = overChartRows(t.load, *SysCPU, kestu::style::Top);
  const auto upRight = overChartRows(t.dcuMem, *DCUMem, kestu::style::Top);
  const auto downLeft = overChartRows(t.mem, *SysMem, kestu::style::Bottom);
  const auto downRight = overChartRows(t.dcu, *DCU, kestu::style::Bottom);
  // The rows are joined by index below, so the four blocks must be equally high; if they are not,
  // the styling library joins them.
  const size_t h = upLeft.size();
  if (upRight.size() != h || downLeft.size() != h || downRight.size() != h) {
    return ViewByJoining();
  }
  const style::Border& b = myBorder();
  std::string out;
  // A guess at the size, four bytes a column for twelve lines, as box and braille characters take
  // three. A longer text still fits, at the price of another allocation.
  out.reserve(static_cast<size_t>(width) * 12 * 4);
  auto rows = [&](const std::vector<std::string>& l, const std::vector<std::string>& r) {
    for (size_t i = 0; i < h; ++i)
      out.append(b.left).append(l[i]).append(b.right).append(r[i]).append(b.right) += '\n';
  };
  rows(upLeft, upRight);
  out += topLine + "\n";
  rows(downLeft, downRight);
  return out + bottomLine + "\n";
}

std::string ModelSysLoad::RanderColor(std::string_view text) const { return std::string(text); }

}  // namespace kestu::tui
