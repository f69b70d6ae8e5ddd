/*
 * Derives facts about one process from the text files under its pid directory. Stat, Status and
 * CmdlineText each read a file on first use and keep the outcome, success or error, in an
 * optional; the accessors built on them pass an error on or convert ticks and pages with the
 * reader's configuration. CreateTime, Times and CPUPercent agree with each other because they
 * share one reading of "stat". Cgroups and EnvironValue keep nothing and go back to the file on
 * each call.
 */
#include "lib/procfs/process.h"

#include "lib/procfs/environ.h"

namespace kestu::procfs {

std::string Process::Path(const char* file) const {
  return reader_.Root() + "/" + std::to_string(pid_) + "/" + file;
}

// An empty optional means "not tried yet". A failed read or parse is stored as well, so a handle
// that once missed "stat" keeps returning that error. The reference points into this object and
// must not outlive it.
const std::expected<ProcStat, std::string>& Process::Stat() {
  if (!stat_) {
    auto text = ReadFile(Path("stat"));
    stat_ = text ? ParseProcStat(*text) : std::unexpected(text.error());
  }
  return *stat_;
}

const std::expected<ProcStatus, std::string>& Process::Status() {
  if (!status_) {
    auto text = ReadFile(Path("status"));
    // Naming the expected type gives both arms of the conditional a common type to convert to.
    status_ = text ? std::expected<ProcStatus, std::string>(ParseProcStatus(*text))
                   : std::unexpected(text.error());
  }
  return *status_;
}

std::expected<std::string, std::string> Process::Comm() {
  const auto& st = Stat();
  if (!st) return std::unexpected(st.error());
  return st->comm;
}

std::expected<char, std::string> Process::State() {
  const auto& st = Stat();
  if (!st) return std::unexpected(st.error());
  return st->state;
}

std::expected<uint32_t, std::string> Process::Uid() {
  const auto& st = Status();
  if (!st) return std::unexpected(st.error());
  const std::optional<uint32_t>& uid = st->real_uid;
  // A status without a Uid line is an error rather than a default, since 0 would name root.
  if (!uid) return std::unexpected("status of " + std::to_string(pid_) + ": no Uid line");
  return *uid;
}

std::expected<double, std::string> Process::CreateTime() {
  const auto& st = Stat();
  if (!st) return std::unexpected(st.error());
  // Copies of a reader share the boot time, so handles from one reader do not each read it again.
  // With a boot time of 1000 and a start 1000 ticks later at 100 a second, the result is 1010.0.
  auto btime = reader_.BootTime();
  if (!btime) return std::unexpected(btime.error());
  return static_cast<double>(*btime) + static_cast<double>(st->starttime) /
                                           static_cast<double>(reader_.Configuration().clock_ticks);
}

std::expected<uint64_t, std::string> Process::StartTicks() {
  const auto& st = Stat();
  if (!st) return std::unexpected(st.error());
  return st->starttime;
}

std::expected<ProcessTimes, std::string> Process::Times() {
  const auto& st = Stat();
  if (!st) return std::unexpected(st.error());
  double ticks = static_cast<double>(reader_.Configuration().clock_ticks);
  return ProcessTimes{static_cast<double>(st->utime) / ticks,
                      static_cast<double>(st->stime) / ticks,
                      static_cast<double>(st->utime + st->stime) / ticks};
}

// A process created at 1010 with 4 s of CPU, asked about at 1030, gives 4 / 20 * 100 = 20. Nothing
// divides by the number of processors, so several busy threads can exceed 100.
std::expected<double, std::string> Process::CPUPercent(std::chrono::system_clock::time_point now) {
  auto created = CreateTime();
  if (!created) return std::unexpected(created.error());
  auto times = Times();
  if (!times) return std::unexpected(times.error());
  double now_seconds = std::chrono::duration<double>(now.time_since_epoch()).count();
  double lifetime = now_seconds - *created;
  // A `now` at or before the start, possible after a clock change, would divide by zero or give a
  // negative share.
  if (lifetime <= 0) return 0.0;
  return times->total / lifetime * 100;
}

std::expected<double, std::string> Process::CPUPercent() {
  return CPUPercent(std::chrono::system_clock::now());
}

std::expected<uint64_t, std::string> Process::ResidentBytes() {
  // Zero pages is a valid figure; only a failed reading or a negative count moves on to "status",
  // which is not consulted before that. 25 pages of 4096 bytes give 102400.
  if (const auto& st = Stat(); st && st->rss_pages >= 0) {
    return static_cast<uint64_t>(st->rss_pages) *
           static_cast<uint64_t>(reader_.Configuration().page_size);
  } else if (const auto& status_rss = Status(); status_rss && status_rss->vm_rss_bytes) {
    return status_rss->vm_rss_bytes.value_or(0);
  } else {
    // Here neither file gave a figure; the error of "stat" is reported if it had one.
    return std::unexpected(st ? std::string("no resident memory figure") : st.error());
  }
}

std::expected<float, std::string> Process::MemoryPercent(uint64_t mem_total) {
  if (mem_total == 0) return std::unexpected("memory total is zero");
  auto rss = ResidentBytes();
  if (!rss) return std::unexpected(rss.error());
  // The division is done in double and narrowed last: 102400 of 1024000 bytes gives 10.
  return static_cast<float>(static_cast<double>(*rss) / static_cast<double>(mem_total) * 100);
}

// Reads the memory total again on each call; a caller walking many processes can fetch it once and
// use the other overload.
std::expected<float, std::string> Process::MemoryPercent() {
  auto mem = reader_.Memory();
  if (!mem) return std::unexpected(mem.error());
  return MemoryPercent(mem->total);
}

const std::expected<std::string, std::string>& Process::CmdlineText() {
  if (!cmdline_) cmdline_ = ReadFile(Path("cmdline"));
  return *cmdline_;
}

std::expected<std::vector<std::string>, std::string> Process::CmdlineArgs() {
  if (!args_) {
    const auto& text = CmdlineText();
    args_ = text ? std::expected<std::vector<std::string>, std::string>(ParseCmdline(*text))
                 : std::unexpected(text.error());
  }
  return *args_;
}

std::expected<std::string, std::string> Process::FirstArgument() {
  const auto& text = CmdlineText();
  if (!text) return std::unexpected(text.error());
  // The qualifier is needed: inside the class the bare name finds this member, not the namespace's
  // function.
  return std::string(procfs::FirstArgument(*text));
}

std::expected<std::string, std::string> Process::Cmdline() {
  auto args = CmdlineArgs();
  if (!args) return std::unexpected(args.error());
  return JoinArgs(*args);
}

std::expected<std::vector<CgroupLine>, std::string> Process::Cgroups() {
  auto text = ReadFile(Path("cgroup"));
  if (!text) return std::unexpected(text.error());
  return ParseCgroup(*text);
}

std::expected<std::optional<std::string>, std::string> Process::EnvironValue(
    std::string_view name) {
  return ReadEnvironValue(Path("environ"), name);
}

}  // namespace kestu::procfs
