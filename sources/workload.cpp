#include "sources/workload.h"

#include <algorithm>
#include <optional>

#include "lib/text/split.h"

namespace kestu::sources {
namespace {

constexpr std::string_view kSlurmJobVariable = "SLURM_JOB_ID";
constexpr size_t kFullIdLength = 64;
constexpr size_t kShortIdLength = 12;
// containerd accepts ids of up to 76 characters.
constexpr size_t kMaxContainerdId = 76;
constexpr size_t kMaxJobDigits = 20;

bool IsHexId(std::string_view s) {
  return s.size() == kFullIdLength && std::ranges::all_of(s, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

bool IsDigits(std::string_view s, size_t max) {
  return !s.empty() && s.size() <= max &&
         std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

// containerd's rule for ids: letters, digits, "_", "." and "-", starting with a letter or digit.
bool IsContainerdId(std::string_view s) {
  auto alnum = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  };
  return !s.empty() && s.size() <= kMaxContainerdId && alnum(s.front()) &&
         std::ranges::all_of(s,
                             [&](char c) { return alnum(c) || c == '_' || c == '.' || c == '-'; });
}

// A pod UID is a UUID (36 characters with dashes); a static pod's is a 32-digit hash.
bool IsPodUid(std::string_view s) {
  return s.size() >= 32 && s.size() <= 36 && std::ranges::all_of(s, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-';
         });
}

std::optional<std::string_view> Between(std::string_view s, std::string_view prefix,
                                        std::string_view suffix) {
  if (s.size() < prefix.size() + suffix.size() || !s.starts_with(prefix) || !s.ends_with(suffix))
    return std::nullopt;
  return s.substr(prefix.size(), s.size() - prefix.size() - suffix.size());
}

std::vector<std::string_view> Components(std::string_view path) {
  std::vector<std::string_view> parts;
  text::ForEachPiece(path, '/', [&](std::string_view part) {
    if (!part.empty()) parts.push_back(part);
  });
  return parts;
}

// One group name as a runtime names a container's group: "<runtime>-<id>.scope" under the
// systemd driver, "<runtime>-<id>" or the bare id under cgroupfs ("/docker/<id>",
// "/kubepods/.../pod<uid>/<id>", containerd's "/<namespace>/<id>"). The monitors beside the
// containers ("crio-conmon-<id>.scope", "libpod-conmon-<id>.scope") are no container.
std::optional<std::string_view> ContainerIdOf(std::string_view name) {
  static constexpr std::string_view kPrefixes[] = {"docker-", "cri-containerd-", "crio-",
                                                   "libpod-"};
  if (IsHexId(name)) return name;
  for (std::string_view prefix : kPrefixes) {
    for (std::string_view suffix : {std::string_view(".scope"), std::string_view()}) {
      if (auto id = Between(name, prefix, suffix); id && IsHexId(*id)) return id;
    }
  }
  return std::nullopt;
}

std::string ContainerOf(const std::vector<std::string_view>& parts) {
  for (size_t i = parts.size(); i-- > 0;) {
    if (auto id = ContainerIdOf(parts[i])) return ShortContainerId(*id);
  }
  // containerd's own clients name containers freely; its default namespace is its group.
  if (parts.size() >= 2 && parts[0] == "default" && IsContainerdId(parts[1]))
    return ShortContainerId(parts[1]);
  return "";
}

// "pod<uid>" under a "kubepods" group (cgroupfs), or "kubepods[-<class>]-pod<uid>.slice" with
// "_" for each "-" of the UID (systemd, whose slice names use "-" for nesting).
std::string PodOf(const std::vector<std::string_view>& parts) {
  bool underKubepods = false;
  for (std::string_view part : parts) {
    if (auto uid = Between(part, "pod", ""); underKubepods && uid && IsPodUid(*uid))
      return std::string(*uid);
    if (part.ends_with(".slice") && part.find("kubepods") != std::string_view::npos) {
      std::string_view name = part.substr(0, part.size() - std::string_view(".slice").size());
      if (size_t at = name.rfind("-pod"); at != std::string_view::npos) {
        std::string uid(name.substr(at + 4));
        std::ranges::replace(uid, '_', '-');
        if (IsPodUid(uid)) return uid;
      }
    }
    underKubepods = underKubepods || part == "kubepods" || part.ends_with("kubepods.slice");
  }
  return "";
}

// "/slurm/uid_<n>/job_<n>/..." (cgroup v1; "slurm_<node>" where several slurmd share a host)
// or ".../slurmstepd.scope/job_<n>/..." (cgroup v2).
std::string SlurmJobOf(const std::vector<std::string_view>& parts) {
  auto job = [](std::string_view part) -> std::string {
    auto id = Between(part, "job_", "");
    return id && IsDigits(*id, kMaxJobDigits) ? std::string(*id) : "";
  };
  for (size_t i = 0; i < parts.size(); ++i) {
    if ((parts[i] == "slurm" || parts[i].starts_with("slurm_")) && i + 2 < parts.size()) {
      auto uid = Between(parts[i + 1], "uid_", "");
      if (uid && IsDigits(*uid, kMaxJobDigits))
        if (auto id = job(parts[i + 2]); !id.empty()) return id;
    }
    if (parts[i] == "slurmstepd.scope" && i + 1 < parts.size())
      if (auto id = job(parts[i + 1]); !id.empty()) return id;
  }
  return "";
}

}  // namespace

std::string ShortContainerId(std::string_view id) {
  return std::string(IsHexId(id) ? id.substr(0, kShortIdLength) : id);
}

Workload ClassifyCgroups(const std::vector<procfs::CgroupLine>& lines) {
  Workload w;
  for (const auto& line : lines) {
    const auto parts = Components(line.path);
    if (w.container.empty()) w.container = ContainerOf(parts);
    if (w.pod_uid.empty()) w.pod_uid = PodOf(parts);
    if (w.slurm_job.empty()) w.slurm_job = SlurmJobOf(parts);
  }
  return w;
}

std::string SlurmJobFromEnviron(std::string_view value) {
  return IsDigits(value, kMaxJobDigits) ? std::string(value) : "";
}

Workload ReadWorkload(procfs::Process& process) {
  Workload w;
  if (auto lines = process.Cgroups()) w = ClassifyCgroups(*lines);
  if (w.slurm_job.empty()) {
    if (auto value = process.EnvironValue(kSlurmJobVariable); value && *value)
      w.slurm_job = SlurmJobFromEnviron(**value);
  }
  return w;
}

}  // namespace kestu::sources
