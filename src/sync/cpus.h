// How many CPUs this process may really use: the CPUs of its affinity mask,
// fewer when a cgroup CPU quota (cgroup v2 cpu.max, v1 CFS quota) on its
// cgroup or any parent allows less. A container given 1.5 CPUs of a 64-CPU
// host counts 1: work started beside the current one must never slow it.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace planwarden::sync {

// From sched_getaffinity and the files of /proc and /sys; at least 1.
size_t UsableCpus();

// The same from the given affinity count and a reader of files (nothing
// when a file cannot be read), for tests.
using ReadText = std::function<std::optional<std::string>(const std::string& path)>;
size_t UsableCpus(size_t affinity_cpus, const ReadText& read);

// The pieces, on the texts of the files.

// A mounted cgroup hierarchy: where it is mounted, the hierarchy's path that
// appears there (its root), and whether it is the unified (v2) one. Only
// cgroup2 mounts and v1 mounts with the cpu controller are listed.
struct CgroupMount {
  std::string point;
  std::string root;
  bool v2 = false;
};
std::vector<CgroupMount> ParseCgroupMounts(std::string_view mountinfo);

// The process's cgroup paths from /proc/self/cgroup: in the unified
// hierarchy ("0::/a/b") and in the v1 hierarchy holding "cpu".
struct ProcCgroups {
  std::optional<std::string> unified;
  std::optional<std::string> cpu;
};
ProcCgroups ParseProcCgroup(std::string_view text);

// CPUs a quota allows: "150000 100000" -> 1.5; "max 100000" and malformed
// texts -> none.
std::optional<double> ParseCpuMax(std::string_view text);
// The same from cpu.cfs_quota_us and cpu.cfs_period_us ("-1": no quota).
std::optional<double> ParseCfsQuota(std::string_view quota_us, std::string_view period_us);

}  // namespace planwarden::sync
