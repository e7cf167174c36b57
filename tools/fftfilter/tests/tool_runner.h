// Running the built fftfilter as a user would, in a folder of its own.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <sys/types.h>

#include <opencv2/core.hpp>

namespace tool_test {

struct ToolRun {
    int status;  // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

// Runs fftfilter with these arguments. The module is the one beside it
// unless `environment` (NAME=VALUE entries added to the test's own, less
// any FFT_MODULE) says otherwise.
ToolRun RunTool(const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment = {});

// The same, without waiting; stdout and stderr go to /dev/null.
pid_t StartTool(const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment);
int WaitForTool(pid_t process);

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

// A short MJPG video of moving colour bars, kVideoSize at kVideoRate.
inline constexpr double kVideoRate = 12.5;
inline const cv::Size kVideoSize(40, 24);
void WriteVideo(const std::string& path, int frames);

}  // namespace tool_test
