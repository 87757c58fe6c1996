/*
 * Works out how many CPUs the process may use: the count in its affinity mask, capped by the
 * smallest cgroup CPU quota on its own cgroup or any parent. quotaCpus reads /proc/self/cgroup for
 * the process's cgroup paths and /proc/self/mountinfo for cgroup2 mounts and v1 mounts carrying
 * cpu. It maps each path under each mount to the directories from that cgroup up to the mount
 * point, and parses cpu.max, or the CFS quota and period pair, in each of them. Files arrive
 * through a ReadText function, so every parser works on text alone. The no-argument UsableCpus
 * reads the quotas once but asks for the affinity on every call.
 */
#include "sync/cpus.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <thread>

namespace planwarden::sync {

namespace {

// Empty pieces are kept and there is at least one: "a,,b" gives "a", "", "b"; "" gives one empty
// piece; a trailing separator adds an empty last piece.
std::vector<std::string_view> splitOn(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (size_t start = 0;;) {
    size_t end = s.find(sep, start);
    out.push_back(s.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

// Strips only spaces and newlines, trailing ones of both but leading spaces only.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.remove_suffix(1);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

// The whole trimmed text must be the number; from_chars takes a leading '-' but not '+', so "-1"
// parses and "max" fails.
std::optional<int64_t> parseInt(std::string_view s) {
  s = trimmed(s);
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// mountinfo writes blanks and backslashes in paths as \ooo.
std::string unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Needs three octal digits after the backslash: "a\040b" becomes "a b"; anything else is
    // copied as it stands.
    if (s[i] == '\\' && i + 3 < s.size()) {
      const std::string_view oct = s.substr(i + 1, 3);
      if (std::all_of(oct.begin(), oct.end(), [](char c) { return c >= '0' && c <= '7'; })) {
        out += static_cast<char>((oct[0] - '0') * 64 + (oct[1] - '0') * 8 + (oct[2] - '0'));
        i += 3;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// Matches whole comma-separated items, so "cpu,cpuacct" counts but "cpuacct" or "cpuset" alone
// does not.
bool hasCpuController(std::string_view super_options) {
  for (std::string_view o : splitOn(super_options, ',')) {
    if (o == "cpu") return true;
  }
  return false;
}

// The directories whose quotas bind a process at `path` under mount `m`:
// its own cgroup's and every parent's up to the mount point. A path outside
// the mounted root (as a container may show it) leaves the mount point.
std::vector<std::string> quotaDirs(const CgroupMount& m, std::string_view path) {
  // rel stays empty for a path outside the root, so only the mount point is listed. With point
  // "/sys/fs/cgroup", root "/" and path "/a/b", the list is ".../a/b", ".../a", "/sys/fs/cgroup".
  std::string rel;
  if (m.root == "/") {
    rel = path;
  } else if (path.starts_with(m.root) &&
             (path.size() == m.root.size() || path[m.root.size()] == '/')) {
    rel = path.substr(m.root.size());
  }
  while (!rel.empty() && rel.back() == '/') rel.pop_back();
  std::vector<std::string> dirs;
  for (;;) {
    dirs.push_back(m.point + rel);
    if (rel.empty()) return dirs;
    // Cutting at the last '/' climbs one level; "/a" becomes "", so the mount point itself ends
    // the list.
    rel.resize(rel.rfind('/'));
  }
}

// A missing or malformed file gives none, and that directory then sets no limit; v1 needs both
// files.
std::optional<double> quotaIn(const CgroupMount& m, const std::string& dir, const ReadText& read) {
  if (m.v2) {
    auto text = read(dir + "/cpu.max");
    return text ? ParseCpuMax(*text) : std::nullopt;
  }
  auto quota = read(dir + "/cpu.cfs_quota_us");
  auto period = read(dir + "/cpu.cfs_period_us");
  return quota && period ? ParseCfsQuota(*quota, *period) : std::nullopt;
}

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

size_t affinityCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // If sched_getaffinity fails, hardware_concurrency is used instead; that may be 0, hence the
  // floor of 1.
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

// mountinfo has a varying number of optional fields, so the type, source and super options are
// found after the lone "-". The empty piece after a final newline has one field and is skipped.
std::vector<CgroupMount> ParseCgroupMounts(std::string_view mountinfo) {
  std::vector<CgroupMount> out;
  for (std::string_view line : splitOn(mountinfo, '\n')) {
    // id parent major:minor root point options [optional fields] - type source super
    std::vector<std::string_view> f = splitOn(line, ' ');
    auto dash = std::find(f.begin(), f.end(), "-");
    if (f.size() < 5 || dash == f.end() || f.end() - dash < 4) continue;
    const std::string_view type = dash[1];
    const bool v2 = type == "cgroup2";
    if (!v2 && !(type == "cgroup" && hasCpuController(dash[3]))) continue;
    // Field 4 is the mount point and field 3 the root, in CgroupMount's order point, root.
    out.push_back({unescape(f[4]), unescape(f[3]), v2});
  }
  return out;
}

// Only the first two colons split a line, so a path containing ':' stays whole. A later matching
// line overwrites an earlier one.
ProcCgroups ParseProcCgroup(std::string_view text) {
  ProcCgroups out;
  for (std::string_view line : splitOn(text, '\n')) {
    // hierarchy-id:controllers:path
    const size_t a = line.find(':');
    const size_t b = a == std::string_view::npos ? a : line.find(':', a + 1);
    if (b == std::string_view::npos) continue;
    const std::string_view controllers = line.substr(a + 1, b - a - 1);
    const std::string path(line.substr(b + 1));
    if (line.substr(0, a) == "0" && controllers.empty()) {
      out.unified = path;
    } else if (hasCpuController(controllers)) {
      out.cpu = path;
    }
  }
  return out;
}

// "50000 100000" gives 0.5, which quotaCpus then raises to one CPU; zero or negative numbers give
// none.
std::optional<double> ParseCpuMax(std::string_view text) {
  std::vector<std::string_view> f = splitOn(trimmed(text), ' ');
  if (f.size() != 2) return std::nullopt;
  auto quota = parseInt(f[0]);
  auto period = parseInt(f[1]);
  if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
  return static_cast<double>(*quota) / static_cast<double>(*period);
}

// A quota of "-1" fails the check for values of zero or below.
std::optional<double> ParseCfsQuota(std::string_view quota_us, std::string_view period_us) {
  auto quota = parseInt(quota_us);
  auto period = parseInt(period_us);
  if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
  return static_cast<double>(*quota) / static_cast<double>(*period);
}

namespace {

// The CPUs the cgroup quotas of the process allow (SIZE_MAX: no quota).
size_t quotaCpus(const ReadText& read) {
  // Gives SIZE_MAX when either file cannot be read. The minimum over every directory of every
  // mount wins, so a parent's tighter quota binds: 2.5 counts as 2, and 0.3 as 1.
  size_t cpus = SIZE_MAX;
  auto mountinfo = read("/proc/self/mountinfo");
  auto cgroup = read("/proc/self/cgroup");
  if (!mountinfo || !cgroup) return cpus;
  const ProcCgroups paths = ParseProcCgroup(*cgroup);
  for (const CgroupMount& m : ParseCgroupMounts(*mountinfo)) {
    const std::optional<std::string>& path = m.v2 ? paths.unified : paths.cpu;
    if (!path) continue;
    for (const std::string& dir : quotaDirs(m, *path)) {
      if (auto q = quotaIn(m, dir, read)) {
        // Rounded down, but a quota below one CPU still leaves one.
        cpus = std::min(cpus, std::max<size_t>(1, static_cast<size_t>(std::floor(*q))));
      }
    }
  }
  return cpus;
}

}  // namespace

// An affinity count of 0 counts as 1. With no quota the result is that count.
size_t UsableCpus(size_t affinity_cpus, const ReadText& read) {
  return std::min(std::max<size_t>(affinity_cpus, 1), quotaCpus(read));
}

// The affinity mask is asked each time (it may change while the process
// runs); the quotas, read from files, once.
size_t UsableCpus() {
  // A function-local static is initialised once, even when several threads call this at the same
  // time.
  static const size_t quota = quotaCpus(readFile);
  return std::min(std::max<size_t>(affinityCpus(), 1), quota);
}

}  // namespace planwarden::sync
