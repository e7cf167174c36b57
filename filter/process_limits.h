// SPDX-License-Identifier: GPL-2.0-or-later
// What the process may use, as the kernel limits it: in a container or a
// systemd slice the machine's cores and free memory overstate it, and a
// run sized by them is killed or crowds the cores it shares. Adapters only:
// the exported module reads none of this.
#pragma once

#include <cstdint>
#include <filesystem>

namespace filter {

struct ProcessLimits {
    // The affinity mask's cores, fewer where a CPU quota (rounded up) allows
    // fewer; at least 1.
    int32_t cores = 1;
    // The memory the process may still take: the machine's available
    // memory, less where a memory cgroup (or one of its parents) has less
    // left below its limit or a resource limit (ulimit -d, -v) is lower; 0
    // when none can be read.
    uint64_t memoryBytes = 0;
};

// The limits as the files below `root` give them (/proc/self/cgroup,
// /proc/meminfo, /sys/fs/cgroup: cgroup v2's memory.max and cpu.max, v1's
// memory.limit_in_bytes and cpu.cfs_quota_us), with the calling thread's
// affinity mask and the process's resource limits.
ProcessLimits ReadProcessLimits(const std::filesystem::path& root);

// ReadProcessLimits of "/", or of the folder FFT_TEST_SYSTEM_ROOT names:
// the tests fake a machine's limits there. Read afresh at every call.
ProcessLimits CurrentProcessLimits();

}  // namespace filter
