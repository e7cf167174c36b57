// SPDX-License-Identifier: GPL-2.0-or-later
// What the process may use: cgroup v1 and v2 memory limits (a parent's
// too, with the file cache given back), CPU quotas rounded up, within the
// affinity mask; read from fake system folders. Then the tool on a 720p
// clip under faked limits and a narrowed affinity mask, which its note
// about the workers shows.
#include <sched.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "filter/process_limits.h"
#include "tool_runner.h"

namespace {

using fftfilter_tests::Ffmpeg;
using fftfilter_tests::RunTool;
using fftfilter_tests::ScratchFolder;
using testing::HasSubstr;
using testing::Not;

// 64 bits wide so that products with it are too: 64000 * kMiB is 67108864000, far past what an int
// holds.
constexpr uint64_t kMiB = uint64_t{1} << 20;

// Counts the CPUs in the calling thread's mask as it is now, not those of the machine, so under a
// live NarrowAffinity it gives the narrowed number.
int32_t AffinityCount() {
    cpu_set_t set;
    EXPECT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    return CPU_COUNT(&set);
}

// Narrows the calling thread's affinity mask (which the tool's process
// inherits) to its first `cores` CPUs while it lives.
class NarrowAffinity {
public:
    explicit NarrowAffinity(int cores) {
        // The old mask is read first: the loop below picks from it and the destructor puts it
        // back.
        sched_getaffinity(0, sizeof saved_, &saved_);
        cpu_set_t narrow;
        CPU_ZERO(&narrow);
        // Picks CPUs the thread already has, since their numbers may have gaps: of a mask {2, 3,
        // 5}, two cores give {2, 3}. Asked for more than there are, it keeps them all without
        // complaint, so callers that need an exact number check AffinityCount first. With cores at
        // 0 the mask would be empty, which the system refuses.
        for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < cores; ++cpu) {
            if (CPU_ISSET(cpu, &saved_)) {
                CPU_SET(cpu, &narrow);
                ++kept;
            }
        }
        EXPECT_EQ(sched_setaffinity(0, sizeof narrow, &narrow), 0);
    }
    ~NarrowAffinity() { sched_setaffinity(0, sizeof saved_, &saved_); }
    // A copy would restore the mask a second time, at the end of its own life, perhaps while the
    // first is still meant to hold.
    NarrowAffinity(const NarrowAffinity&) = delete;
    NarrowAffinity& operator=(const NarrowAffinity&) = delete;

private:
    cpu_set_t saved_;
};

using Files = std::map<std::string, std::string>;

// Names must be relative, without a leading slash: joining an absolute one to the root would drop
// the root and write to the real system folder.
void WriteFiles(const ScratchFolder& root, const Files& files) {
    for (const auto& [name, text] : files) {
        const std::filesystem::path path = root.path() / name;
        std::filesystem::create_directories(path.parent_path());
        // The stream is a temporary, so the file is flushed and closed before the next one is
        // written and before anything reads it.
        std::ofstream(path) << text;
    }
}

struct LimitCase {
    const char* name;
    Files files;
    std::optional<int32_t> quotaCores;  // none: the affinity mask's
    // The bytes expected to be still usable, not the limit itself; 0 where nothing could be read.
    uint64_t memory;
};

// GoogleTest finds this by its name and argument type and prints the case's name in failures,
// where it would otherwise dump the struct's bytes.
void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

// The total is twice the available memory, so a reader that took the wrong line would fail the
// cases that expect kAvailable.
const std::string kMeminfo = "MemTotal: 16000000 kB\nMemAvailable: 8000000 kB\n";
// The kB of meminfo are 1024 bytes, which makes 8192000000, too many for 32 bits.
constexpr uint64_t kAvailable = uint64_t{8000000} * 1024;

class Limits : public testing::TestWithParam<LimitCase> {};

TEST_P(Limits, AreTheSmallestTheSystemSets) {
    const LimitCase& c = GetParam();
    ScratchFolder root;
    WriteFiles(root, c.files);
    const filter::ProcessLimits limits = filter::ReadProcessLimits(root.path());
    const int32_t affinity = AffinityCount();
    // A quota can only lower the count: one of 3 cores on a machine with 2 CPUs must give 2. The
    // expected value therefore depends on the machine the test runs on.
    EXPECT_EQ(limits.cores, c.quotaCores ? std::min(*c.quotaCores, affinity) : affinity);
    EXPECT_EQ(limits.memoryBytes, c.memory);
}

// The expected memory is the limit less the use, with the inactive file cache taken off the use.
// The v2 leaf has 1000000000 - (300000000 - 100000000) = 800000000, and v1 has 2147483648 -
// (1073741824 - 4096) = 1073745920. The lower parent has no memory.stat, so its whole use counts:
// 500000000 - 100000000. Without a usage file the limit stands whole, as in the container.
// Whatever comes out is capped by kAvailable, which also disposes of v1's huge number for no
// limit. Quotas are divided by their period and rounded up: 2.5 gives 3.
INSTANTIATE_TEST_SUITE_P(
    Cgroups, Limits,
    testing::Values(
        LimitCase{"nothing readable", {}, std::nullopt, 0},
        LimitCase{"no cgroup", {{"proc/meminfo", kMeminfo}}, std::nullopt, kAvailable},
        // v2: use less the inactive file cache, under the leaf's limit.
        LimitCase{"v2 leaf",
                  {{"proc/meminfo", kMeminfo},
                   {"proc/self/cgroup", "0::/user/job\n"},
                   {"sys/fs/cgroup/cgroup.controllers", "cpu memory\n"},
                   {"sys/fs/cgroup/user/job/memory.max", "1000000000\n"},
                   {"sys/fs/cgroup/user/job/memory.current", "300000000\n"},
                   {"sys/fs/cgroup/user/job/memory.stat", "anon 1\ninactive_file 100000000\n"},
                   {"sys/fs/cgroup/user/job/cpu.max", "150000 100000\n"}},
                  2,
                  800000000},
        LimitCase{"v2 parent lower",
                  {{"proc/meminfo", kMeminfo},
                   {"proc/self/cgroup", "0::/user/job\n"},
                   {"sys/fs/cgroup/cgroup.controllers", ""},
                   {"sys/fs/cgroup/user/memory.max", "500000000\n"},
                   {"sys/fs/cgroup/user/memory.current", "100000000\n"},
                   {"sys/fs/cgroup/user/cpu.max", "300000 100000\n"},
                   {"sys/fs/cgroup/user/job/memory.max", "max\n"},
                   {"sys/fs/cgroup/user/job/cpu.max", "max 100000\n"}},
                  3,
                  400000000},
        // A container's view: its own cgroup is the mount, the path names
        // the host's folders.
        LimitCase{"v2 in a container",
                  {{"proc/meminfo", kMeminfo},
                   {"proc/self/cgroup", "0::/system.slice/docker-1.scope\n"},
                   {"sys/fs/cgroup/cgroup.controllers", ""},
                   {"sys/fs/cgroup/memory.max", "2684354560\n"},
                   {"sys/fs/cgroup/cpu.max", "100000 100000\n"}},
                  1,
                  2684354560},
        LimitCase{"v2 limit above the free memory",
                  {{"proc/meminfo", kMeminfo},
                   {"proc/self/cgroup", "0::/\n"},
                   {"sys/fs/cgroup/cgroup.controllers", ""},
                   {"sys/fs/cgroup/memory.max", "64000000000\n"}},
                  std::nullopt,
                  kAvailable},
        LimitCase{"v1",
                  {{"proc/meminfo", kMeminfo},
                   {"proc/self/cgroup", "4:memory:/job\n2:cpu,cpuacct:/job\n0::/\n"},
                   {"sys/fs/cgroup/memory/job/memory.limit_in_bytes", "2147483648\n"},
                   {"sys/fs/cgroup/memory/job/memory.usage_in_bytes", "1073741824\n"},
                   {"sys/fs/cgroup/memory/job/memory.stat", "total_inactive_file 4096\n"},
                   {"sys/fs/cgroup/cpu/job/cpu.cfs_quota_us", "250000\n"},
                   {"sys/fs/cgroup/cpu/job/cpu.cfs_period_us", "100000\n"}},
                  3,
                  1073745920},
        LimitCase{"v1 unlimited",
                  {{"proc/meminfo", kMeminfo},
                   {"proc/self/cgroup", "4:memory:/job\n2:cpu,cpuacct:/job\n"},
                   {"sys/fs/cgroup/memory/job/memory.limit_in_bytes", "9223372036854771712\n"},
                   {"sys/fs/cgroup/memory/job/memory.usage_in_bytes", "1073741824\n"},
                   {"sys/fs/cgroup/cpu/job/cpu.cfs_quota_us", "-1\n"},
                   {"sys/fs/cgroup/cpu/job/cpu.cfs_period_us", "100000\n"}},
                  std::nullopt,
                  kAvailable}),
    [](const testing::TestParamInfo<LimitCase>& info) {
        // GoogleTest takes only letters, digits and underscores here and wants each name once, so
        // "v2 leaf" becomes v2_leaf. Two names that differ just in spaces or punctuation would
        // collide.
        std::string name = info.param.name;
        for (char& c : name) {
            // The cast matters because isalnum is undefined for negative values, which a plain
            // char may hold.
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

// The root stays empty, so no quota can take part and the mask alone decides. One core is a number
// every machine can give.
TEST(Limits, FollowTheAffinityMask) {
    const NarrowAffinity narrow(1);
    ScratchFolder root;
    EXPECT_EQ(filter::ReadProcessLimits(root.path()).cores, 1);
}

// A fake root with a v2 memory limit and a CPU quota.
void FakeSystem(const ScratchFolder& root, uint64_t memory, const std::string& cpuMax) {
    // The path "/" puts the process in the mount folder itself, where both limit files lie. No use
    // is given, so the whole of memory counts as free, up to the kAvailable of meminfo.
    WriteFiles(root, {{"proc/meminfo", kMeminfo},
                      {"proc/self/cgroup", "0::/\n"},
                      {"sys/fs/cgroup/cgroup.controllers", ""},
                      {"sys/fs/cgroup/memory.max", std::to_string(memory) + "\n"},
                      {"sys/fs/cgroup/cpu.max", cpuMax + "\n"}});
}

// The name goes into the test's name unchanged, so it may hold only letters, digits and
// underscores. The two fields of cpuMax are quota and period, with "max" for no quota.
struct RunCase {
    const char* name;
    int cores;  // the affinity mask's
    uint64_t memory;
    const char* cpuMax;
    std::vector<std::string> options;
    std::vector<std::string> said;     // in the note, in this order
    std::vector<std::string> notSaid;  // anywhere on stderr
};

void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }

class Sizing : public testing::TestWithParam<RunCase> {};

// 720p with one codec thread and one worker peaks near 290 MB resident
// (docs/performance.md), so 340 MB holds them and little more, and 200 MB
// not even them.
TEST_P(Sizing, FollowsTheLimitsAndSaysSo) {
    const RunCase& c = GetParam();
    // On a smaller machine NarrowAffinity would keep fewer CPUs than the case names, and the core
    // counts expected in the note would be wrong.
    if (AffinityCount() < c.cores) {
        GTEST_SKIP() << "needs " << c.cores << " cores";
    }
    ScratchFolder folder;
    Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=1280x720:rate=25", "-frames:v", "3", "-c:v", "mjpeg",
            folder / "in.mkv"});
    ScratchFolder root;
    FakeSystem(root, c.memory, c.cpuMax);
    // Comes after the clip is made, so that ffmpeg still has all the cores, and before RunTool,
    // whose process inherits the mask.
    const NarrowAffinity narrow(c.cores);
    std::vector<std::string> arguments = {folder / "in.mkv", folder / "out.mkv", "--lowpass"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    // The variable points the tool at the fake folders in place of the system's own.
    const auto run = RunTool(arguments, {"FFT_TEST_SYSTEM_ROOT=" + root.path().string()});
    // Holds for the cases short of memory too: the tool warns, but still runs and writes its
    // output.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::filesystem::exists(folder / "out.mkv"));
    // Each search starts where the last match began, which checks the order. After a miss the
    // position is npos, so the phrases that follow are reported as missing as well; the first
    // failure is the one to read.
    std::string::size_type at = 0;
    for (const std::string& words : c.said) {
        at = run.err.find(words, at);
        EXPECT_NE(at, std::string::npos) << "no \"" << words << "\" in order in: " << run.err;
    }
    // Plain substrings: "worker" also rules out "workers", and with it the whole note.
    for (const std::string& words : c.notSaid) {
        EXPECT_THAT(run.err, Not(HasSubstr(words)));
    }
}

// The phrases repeat numbers from their own case, so change both together. The note's MB are 2^20
// bytes: 340 * kMiB must read as 340 MB. One core is reached once by the mask and once by the
// quota, and neither may bring a note. QuotaRoundedUp has a mask of 3 and a quota of 150000 /
// 100000 = 1.5, rounded to 2, hence "for 2 cores".
INSTANTIATE_TEST_SUITE_P(
    Tool, Sizing,
    testing::Values(RunCase{"HeldByMemory",
                            3,
                            340 * kMiB,
                            "max 100000",
                            {},
                            {"1 worker and 1 codec thread for 3 cores", "340 MB", "1280 x 720",
                             "-j N"},
                            {"run out of memory"}},
                    // Nothing to hold back on one core.
                    RunCase{"OneCore", 1, 340 * kMiB, "max 100000", {}, {}, {"worker"}},
                    // 1.5 cores of quota are two.
                    RunCase{"QuotaRoundedUp",
                            3,
                            340 * kMiB,
                            "150000 100000",
                            {},
                            {"for 2 cores"},
                            {"run out of memory"}},
                    RunCase{"QuotaOfOneCore", 3, 340 * kMiB, "100000 100000", {}, {}, {"worker"}},
                    RunCase{"PlentyOfMemory", 3, 64000 * kMiB, "max 100000", {}, {}, {"worker"}},
                    RunCase{"TooLittleMemory",
                            2,
                            200 * kMiB,
                            "max 100000",
                            {},
                            {"1280 x 720 frames take about", "1 worker and 1 codec thread",
                             "this process may use 200 MB", "run out of memory"},
                            {}},
                    // Workers asked for are kept, and said not to fit.
                    RunCase{"JobsKept",
                            2,
                            340 * kMiB,
                            "max 100000",
                            {"-j", "3"},
                            {"with 3 workers and 1 codec thread", "run out of memory"},
                            {}}),
    [](const testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

}  // namespace
