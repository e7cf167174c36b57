// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/process_limits.h"

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace filter {
namespace {

namespace fs = std::filesystem;

// Finds how many cores and how much memory the process may use by taking the smallest of several
// bounds. ReadProcessLimits turns /proc/self/cgroup into paths, CgroupFolders turns each path into
// the folders from the process's own cgroup up to the mount, and the readers below reduce those
// folders to one bound. The machine's available memory, the resource limits and the affinity mask
// then narrow the result. A cgroup or resource limit that is absent or can't be read counts as
// kNoLimit, which drops out of every std::min. Nothing is cached between calls.
constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();
// cgroup v1 writes "no limit" as the largest page-aligned int64.
constexpr uint64_t kV1Unlimited = uint64_t{1} << 62;

// Nullopt means that the file can't be opened or is empty; a file whose first line is blank gives
// an empty string instead.
std::optional<std::string> FirstLine(const fs::path& file) {
    std::ifstream stream(file);
    std::string line;
    if (!stream || !std::getline(stream, line)) {
        return std::nullopt;
    }
    return line;
}

std::optional<uint64_t> ParseCount(std::string_view text) {
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars takes no sign and no leading space and stops at the first character that is no
    // digit. So "max" and "-1" give nullopt, "4096 kB" gives 4096, and a number beyond 64 bits is
    // refused rather than wrapped.
    if (error != std::errc() || end == text.data()) {
        return std::nullopt;
    }
    return value;
}

std::optional<uint64_t> ReadCount(const fs::path& file) {
    const std::optional<std::string> line = FirstLine(file);
    return line ? ParseCount(*line) : std::nullopt;
}

// The value of `key` in a file of "key value [unit]" lines (memory.stat,
// /proc/meminfo).
uint64_t KeyedCount(const fs::path& file, const std::string& key) {
    std::ifstream stream(file);
    std::string line;
    while (std::getline(stream, line)) {
        // The key has to start the line and be followed by a space, so "inactive_file" matches
        // neither "total_inactive_file" nor a longer key that begins with it.
        if (line.compare(0, key.size(), key) == 0 && line.size() > key.size() &&
            line[key.size()] == ' ') {
            const std::string_view rest = std::string_view(line).substr(key.size());
            const auto digits = rest.find_first_not_of(' ');
            return digits == std::string_view::npos ? 0
                                                    : ParseCount(rest.substr(digits)).value_or(0);
        }
    }
    // An absent key and a count of zero look the same to the caller.
    return 0;
}

// The cgroup paths /proc/self/cgroup gives: the unified hierarchy's ("0::")
// and v1's for the controller named.
struct CgroupPaths {
    // Unset when no line gives the path, which differs from "/", the root of the hierarchy.
    std::optional<std::string> unified;
    std::optional<std::string> memory;
    std::optional<std::string> cpu;
};

// Compares whole items of the comma-separated list, so that "cpu" is not found in "cpuset" or
// "cpuacct".
bool ListsController(const std::string& controllers, const std::string& name) {
    std::stringstream list(controllers);
    std::string item;
    while (std::getline(list, item, ',')) {
        if (item == name) {
            return true;
        }
    }
    return false;
}

CgroupPaths ReadCgroupPaths(const fs::path& root) {
    CgroupPaths paths;
    std::ifstream stream(root / "proc/self/cgroup");
    std::string line;
    while (std::getline(stream, line)) {
        const auto first = line.find(':');
        const auto second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) {
            continue;
        }
        // In "4:cpu,cpuacct:/a" the colons are at 1 and 13, which gives the controllers
        // "cpu,cpuacct" and the path "/a". Only the first two colons split the line, so a path may
        // contain more of them.
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (line.compare(0, first, "0") == 0 && controllers.empty()) {
            paths.unified = path;
        }
        if (ListsController(controllers, "memory")) {
            paths.memory = path;
        }
        if (ListsController(controllers, "cpu")) {
            paths.cpu = path;
        }
    }
    return paths;
}

// The cgroup's folder and its parents' up to the hierarchy's mount, the
// process's own first. Inside a container the path may name folders that
// its view of the mount lacks; the mount itself is then its cgroup.
std::vector<fs::path> CgroupFolders(const fs::path& mount, const std::string& path) {
    std::vector<fs::path> folders;
    // Without its leading slash the path can be appended to the mount; operator/ would let an
    // absolute path replace the mount.
    fs::path relative = fs::path(path).relative_path();
    for (;;) {
        std::error_code error;
        const fs::path folder = relative.empty() ? mount : mount / relative;
        // A missing folder is skipped and the walk goes on to its parent. For "/a/b" the
        // candidates are mount/a/b, mount/a and mount.
        if (fs::is_directory(folder, error)) {
            folders.push_back(folder);
        }
        if (relative.empty()) {
            return folders;
        }
        relative = relative.parent_path();
    }
}

// Below a limit, what the cgroup still has: its use less the file cache it
// gives back under pressure.
uint64_t Left(uint64_t limit, uint64_t used, uint64_t reclaimable) {
    // Both subtractions are clamped because the values are unsigned and are read at different
    // moments. With a limit of 1000, 700 used and 200 reclaimable, 500 is left; with 1200 used and
    // 100 reclaimable the result is 0, not a wrapped huge number.
    used -= std::min(used, reclaimable);
    return limit - std::min(limit, used);
}

// A parent's limit binds its children too, so the tightest level decides. If memory.current can't
// be read, the use counts as 0 and the whole limit as left.
uint64_t UnifiedMemoryLeft(const std::vector<fs::path>& folders) {
    uint64_t least = kNoLimit;
    for (const fs::path& folder : folders) {
        const std::optional<uint64_t> limit = ReadCount(folder / "memory.max");  // "max": none
        if (limit) {
            least = std::min(least, Left(*limit, ReadCount(folder / "memory.current").value_or(0),
                                         KeyedCount(folder / "memory.stat", "inactive_file")));
        }
    }
    return least;
}

uint64_t V1MemoryLeft(const std::vector<fs::path>& folders) {
    uint64_t least = kNoLimit;
    for (const fs::path& folder : folders) {
        const std::optional<uint64_t> limit = ReadCount(folder / "memory.limit_in_bytes");
        if (limit && *limit < kV1Unlimited) {
            least = std::min(least,
                             Left(*limit, ReadCount(folder / "memory.usage_in_bytes").value_or(0),
                                  KeyedCount(folder / "memory.stat", "total_inactive_file")));
        }
    }
    return least;
}

// Cores a quota of `quota` per `period` microseconds buys, rounded up.
uint64_t QuotaCores(uint64_t quota, uint64_t period) {
    // A quota of 150000 per 100000 gives (150000 + 99999) / 100000 = 2 cores, and 50000 gives 1. A
    // zero period is taken as no quota, which also avoids dividing by zero.
    return period == 0 ? kNoLimit : std::max<uint64_t>(1, (quota + period - 1) / period);
}

uint64_t UnifiedQuotaCores(const std::vector<fs::path>& folders) {
    uint64_t least = kNoLimit;
    for (const fs::path& folder : folders) {
        std::ifstream stream(folder / "cpu.max");  // "max 100000": none
        std::string quota;
        uint64_t period = 0;
        // Both fields must be read; with "max" as the quota the parse below gives nothing and this
        // level sets no bound.
        if (stream >> quota >> period) {
            if (const std::optional<uint64_t> value = ParseCount(quota)) {
                least = std::min(least, QuotaCores(*value, period));
            }
        }
    }
    return least;
}

uint64_t V1QuotaCores(const std::vector<fs::path>& folders) {
    uint64_t least = kNoLimit;
    for (const fs::path& folder : folders) {
        // -1: none, which the unsigned parse refuses.
        const std::optional<uint64_t> quota = ReadCount(folder / "cpu.cfs_quota_us");
        const std::optional<uint64_t> period = ReadCount(folder / "cpu.cfs_period_us");
        if (quota && period) {
            least = std::min(least, QuotaCores(*quota, *period));
        }
    }
    return least;
}

uint64_t AvailableMemory(const fs::path& root) {
    // /proc/meminfo counts in units of 1024 bytes. A value that can't be read stays 0, which the
    // caller tests for.
    return KeyedCount(root / "proc/meminfo", "MemAvailable:") * 1024;
}

// RLIMIT_DATA and RLIMIT_AS (ulimit -d, -v) cap the address space the
// process maps, which is more than it uses: a bound all the same.
uint64_t DataLimit() {
    uint64_t least = kNoLimit;
    for (const int resource : {RLIMIT_DATA, RLIMIT_AS}) {
        rlimit limit{};
        if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
            least = std::min<uint64_t>(least, limit.rlim_cur);
        }
    }
    return least;
}

int32_t AffinityCores() {
    cpu_set_t set;
    // Pid 0 means the calling thread. The call fails when the kernel's mask is larger than
    // cpu_set_t, and then the count below stands in.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return std::max(1, CPU_COUNT(&set));
    }
    // hardware_concurrency may return 0 when it doesn't know, hence the floor of 1.
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

}  // namespace

ProcessLimits ReadProcessLimits(const fs::path& root) {
    const CgroupPaths paths = ReadCgroupPaths(root);
    const fs::path cgroups = root / "sys/fs/cgroup";
    uint64_t memory = kNoLimit;
    uint64_t quotaCores = kNoLimit;
    if (paths.unified) {
        std::error_code error;
        const fs::path mount = fs::exists(cgroups / "cgroup.controllers", error)
                                   ? cgroups
                                   : cgroups / "unified";  // hybrid: v1 beside it
        const std::vector<fs::path> folders = CgroupFolders(mount, *paths.unified);
        memory = std::min(memory, UnifiedMemoryLeft(folders));
        quotaCores = std::min(quotaCores, UnifiedQuotaCores(folders));
    }
    if (paths.memory) {
        memory = std::min(memory, V1MemoryLeft(CgroupFolders(cgroups / "memory", *paths.memory)));
    }
    if (paths.cpu) {
        quotaCores = std::min(quotaCores, V1QuotaCores(CgroupFolders(cgroups / "cpu", *paths.cpu)));
    }
    const uint64_t available = AvailableMemory(root);
    // Zero stands for an unreadable meminfo here; letting it into the minimum would wipe out the
    // other bounds.
    if (available != 0) {
        memory = std::min(memory, available);
    }
    memory = std::min(memory, DataLimit());
    ProcessLimits limits;
    // Both operands are at least 1 and the first fits an int, so the cast loses nothing. An
    // affinity of 8 cores with a quota of 3 gives 3.
    limits.cores = static_cast<int32_t>(std::min<uint64_t>(AffinityCores(), quotaCores));
    // 0 is reserved for "unknown", so a cgroup with nothing left reports 1 byte instead.
    limits.memoryBytes = memory == kNoLimit ? 0 : std::max<uint64_t>(memory, 1);
    return limits;
}

ProcessLimits CurrentProcessLimits() {
    const char* root = std::getenv("FFT_TEST_SYSTEM_ROOT");
    // An empty variable counts as unset, since an empty root would make the paths relative to the
    // working directory.
    return ReadProcessLimits(root != nullptr && *root != '\0' ? root : "/");
}

}  // namespace filter
