// The CPUs a process may use, from the texts of its affinity, mounts,
// cgroups and quotas.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "sync/cpus.h"

namespace planwarden::sync {
namespace {

// cpu.max holds "quota period", giving quota/period CPUs; for example, "150000 100000" gives 1.5.
// "max", a zero quota or period, empty text, three fields, or a non-number all give nullopt. A
// trailing newline is accepted.
TEST(Cpus, QuotaTexts) {
  struct {
    const char* text;
    std::optional<double> want;
  } cpu_max[] = {
      {"max 100000\n", std::nullopt},
      {"150000 100000\n", 1.5},
      {"200000 100000", 2.0},
      {"50000 100000", 0.5},
      {"0 100000", std::nullopt},
      {"100000 0", std::nullopt},
      {"", std::nullopt},
      {"1 2 3", std::nullopt},
      {"x 100000", std::nullopt},
  };
  for (const auto& c : cpu_max) EXPECT_EQ(ParseCpuMax(c.text), c.want) << c.text;

  // cgroup v1 keeps the quota and the period in separate files. A quota of "-1" or junk gives
  // nullopt, and 300000 over 100000 gives 3.0.
  struct {
    const char* quota;
    const char* period;
    std::optional<double> want;
  } cfs[] = {
      {"-1\n", "100000\n", std::nullopt},
      {"50000\n", "100000\n", 0.5},
      {"300000", "100000", 3.0},
      {"junk", "100000", std::nullopt},
  };
  for (const auto& c : cfs) EXPECT_EQ(ParseCfsQuota(c.quota, c.period), c.want) << c.quota;
}

TEST(Cpus, MountsAndCgroupPaths) {
  const std::string mountinfo =
      "31 22 0:28 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
      "32 31 0:29 / /sys/fs/cgroup/cpu,cpuacct rw shared:9 - cgroup cgroup rw,cpu,cpuacct\n"
      "33 31 0:30 / /sys/fs/cgroup/cpuset rw - cgroup cgroup rw,cpuset\n"
      "41 31 0:38 /docker/abc /sys/fs/cgroup/my\\040dir rw - cgroup2 cgroup2 rw\n"
      "malformed line\n";
  // Only v1 mounts that carry the cpu controller and cgroup2 mounts are kept. The tmpfs, the
  // cpuset-only mount and the malformed line are dropped. "\040" in the mount point decodes to a
  // space, and root is the mounted subtree's path.
  std::vector<CgroupMount> mounts = ParseCgroupMounts(mountinfo);
  ASSERT_EQ(mounts.size(), 2u);
  EXPECT_EQ(mounts[0].point, "/sys/fs/cgroup/cpu,cpuacct");
  EXPECT_EQ(mounts[0].root, "/");
  EXPECT_FALSE(mounts[0].v2);
  EXPECT_EQ(mounts[1].point, "/sys/fs/cgroup/my dir");
  EXPECT_EQ(mounts[1].root, "/docker/abc");
  EXPECT_TRUE(mounts[1].v2);

  // Lines read "id:controllers:path". cpu comes from a v1 line whose controllers include cpu, and
  // unified comes from the "0::" line; the memory and cpuset lines are not used.
  ProcCgroups paths = ParseProcCgroup("4:memory:/m\n3:cpuset:/\n2:cpu,cpuacct:/c/d\n0::/u\n");
  EXPECT_EQ(paths.cpu, "/c/d");
  EXPECT_EQ(paths.unified, "/u");
  // "cpuacct" alone is not "cpu", and there is no "0::" line, so both paths are absent.
  paths = ParseProcCgroup("1:cpuacct:/x\n");
  EXPECT_EQ(paths.cpu, std::nullopt);
  EXPECT_EQ(paths.unified, std::nullopt);
}

// A unified hierarchy mounted at /sys/fs/cgroup with root "/", so a process path maps directly
// below the mount point.
constexpr const char* kV2Mount = "30 1 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n";
constexpr const char* kV1Mount =
    "32 31 0:29 / /sys/fs/cgroup/cpu,cpuacct rw - cgroup cgroup rw,cpu,cpuacct\n";

// Whole walks over made-up file systems: the quota of the process's own
// cgroup or of any parent, rounded down, never above the affinity, never 0.
TEST(Cpus, UsableFromFiles) {
  using Files = std::map<std::string, std::string>;
  struct {
    const char* name;
    // The CPU count the affinity allows, which bounds the result from above.
    size_t affinity;
    Files files;
    size_t want;
  } cases[] = {
      {"no quota anywhere",
       8,
       {{"/proc/self/mountinfo", kV2Mount},
        {"/proc/self/cgroup", "0::/ci/job\n"},
        {"/sys/fs/cgroup/ci/job/cpu.max", "max 100000\n"}},
       8},
      {"one CPU of affinity", 1, {{"/proc/self/mountinfo", kV2Mount}}, 1},
      {"a parent's quota binds",
       8,
       {{"/proc/self/mountinfo", kV2Mount},
        {"/proc/self/cgroup", "0::/ci/job\n"},
        {"/sys/fs/cgroup/ci/job/cpu.max", "max 100000\n"},
        {"/sys/fs/cgroup/ci/cpu.max", "250000 100000\n"}},
       2},
      {"1.5 CPUs count as one",
       64,
       {{"/proc/self/mountinfo", kV2Mount},
        {"/proc/self/cgroup", "0::/\n"},
        {"/sys/fs/cgroup/cpu.max", "150000 100000\n"}},
       1},
      {"half a CPU still leaves one",
       4,
       {{"/proc/self/mountinfo", kV2Mount},
        {"/proc/self/cgroup", "0::/a\n"},
        {"/sys/fs/cgroup/a/cpu.max", "50000 100000\n"}},
       1},
      {"the affinity is below the quota",
       2,
       {{"/proc/self/mountinfo", kV2Mount},
        {"/proc/self/cgroup", "0::/a\n"},
        {"/sys/fs/cgroup/a/cpu.max", "400000 100000\n"}},
       2},
      {"cgroup v1 CFS quota",
       16,
       {{"/proc/self/mountinfo", kV1Mount},
        {"/proc/self/cgroup", "3:cpu,cpuacct:/docker/abc\n0::/\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_quota_us", "300000\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_period_us", "100000\n"}},
       3},
      {"v1 without a quota",
       16,
       {{"/proc/self/mountinfo", kV1Mount},
        {"/proc/self/cgroup", "3:cpu,cpuacct:/\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
       16},
      {"a container sees its own cgroup at the mount point",
       16,
       {{"/proc/self/mountinfo",
         "40 30 0:29 /docker/abc /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n"},
        {"/proc/self/cgroup", "3:cpu:/docker/abc\n"},
        {"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "200000\n"},
        {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}},
       2},
      {"a path outside the mounted root falls back to the mount point",
       16,
       {{"/proc/self/mountinfo", "40 30 0:26 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
        {"/proc/self/cgroup", "0::/elsewhere\n"},
        {"/sys/fs/cgroup/cpu.max", "100000 100000\n"}},
       1},
      {"nothing readable", 6, {}, 6},
  };
  for (const auto& c : cases) {
    const Files& files = c.files;
    // Stands in for file reads: paths missing from the map read as nullopt, so "nothing readable"
    // returns the affinity of 6.
    auto read = [&files](const std::string& path) -> std::optional<std::string> {
      auto it = files.find(path);
      if (it == files.end()) return std::nullopt;
      return it->second;
    };
    // Traced: with "a parent's quota binds", job's "max" sets no limit but ci's 2.5 does, and
    // floor(2.5) is 2. A quota of 0.5 still gives 1. In the container case, the mount root equals
    // the process's path, so the files are read at the mount point itself. "/elsewhere" is not
    // under the root "/docker/abc", so the mount point's own cpu.max gives 1.0, which is 1.
    EXPECT_EQ(UsableCpus(c.affinity, read), c.want) << c.name;
  }
}

}  // namespace
}  // namespace planwarden::sync
