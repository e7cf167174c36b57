#include "tool_runner.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <opencv2/videoio.hpp>

extern char** environ;

namespace tool_test {
namespace {

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& additions) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::string(*entry).rfind("FFT_MODULE=", 0) != 0) {
            entries.emplace_back(*entry);
        }
    }
    entries.insert(entries.end(), additions.begin(), additions.end());
    return entries;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& text : strings) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

pid_t Spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
            const std::string& outPath, const std::string& errPath) {
    std::vector<std::string> argv = {FFTFILTER_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> envp = ChildEnvironment(environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t process = 0;
    const int error = posix_spawn(&process, FFTFILTER_PATH, &actions, nullptr,
                                  Pointers(argv).data(), Pointers(envp).data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        throw std::runtime_error("cannot start " FFTFILTER_PATH);
    }
    return process;
}

std::string ReadAndRemove(const std::string& path) {
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    std::filesystem::remove(path);
    return text.str();
}

}  // namespace

ToolRun RunTool(const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment) {
    ScratchFolder capture;
    const pid_t process = Spawn(arguments, environment, capture / "out", capture / "err");
    const int status = WaitForTool(process);
    return ToolRun{status, ReadAndRemove(capture / "out"), ReadAndRemove(capture / "err")};
}

pid_t StartTool(const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment) {
    return Spawn(arguments, environment, "/dev/null", "/dev/null");
}

int WaitForTool(pid_t process) {
    int status = 0;
    while (waitpid(process, &status, 0) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error("lost the tool's process");
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

ScratchFolder::ScratchFolder() {
    std::string pattern = (std::filesystem::path(testing::TempDir()) / "fftfilter-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a scratch folder");
    }
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::set<std::string> ScratchFolder::Entries() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

void WriteVideo(const std::string& path, int frames) {
    cv::VideoWriter writer(path, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                           kVideoRate, kVideoSize, true);
    ASSERT_TRUE(writer.isOpened()) << path;
    for (int i = 0; i < frames; ++i) {
        cv::Mat frame(kVideoSize, CV_8UC3);
        for (int r = 0; r < frame.rows; ++r)
            for (int c = 0; c < frame.cols; ++c)
                frame.at<cv::Vec3b>(r, c) =
                    ((c + 3 * i) / 4) % 2 ? cv::Vec3b(40, 200, 90) : cv::Vec3b(220, 30, 160);
        writer.write(frame);
    }
}

}  // namespace tool_test
