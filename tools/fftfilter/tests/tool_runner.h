// SPDX-License-Identifier: GPL-2.0-or-later
// Running the built fftfilter as a user would, in a folder of its own, and
// FFmpeg's own programs to make its inputs and look into its outputs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <sys/types.h>

namespace fftfilter_tests {

struct ToolRun {
    int status;  // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

// Runs fftfilter with these arguments; `environment` (NAME=VALUE entries)
// is added to the test's own, `memoryLimit` bytes (0: none) cap its data
// (RLIMIT_DATA: heap, stacks, writable mappings), and it runs in
// `folder` (empty: the test's own).
ToolRun RunTool(const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment = {}, uint64_t memoryLimit = 0,
                const std::string& folder = "");

// The same, without waiting; stdout and stderr go to /dev/null.
pid_t StartTool(const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment = {});
int WaitForTool(pid_t process);

// Waits (up to 10 s) until the running tool has a file of `folder` open
// other than `input`, named or not: it is writing its output. False if it
// never does.
bool WaitUntilWriting(pid_t process, const std::filesystem::path& folder, const std::string& input);

// Runs ffmpeg or ffprobe (from PATH's /usr/bin) and returns what it printed
// on stdout; a failure fails the test and returns "".
std::string Ffmpeg(const std::vector<std::string>& arguments);
std::string Ffprobe(const std::vector<std::string>& arguments);

// A fresh empty folder, removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }
    std::set<std::string> Entries() const;

private:
    std::filesystem::path path_;
};

// A short MJPEG video of moving colour bars, 40 x 24 at 12.5 frames a second.
inline constexpr int kVideoWidth = 40;
inline constexpr int kVideoHeight = 24;
void WriteVideo(const std::string& path, int frames);

}  // namespace fftfilter_tests
