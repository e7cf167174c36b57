// SPDX-License-Identifier: GPL-2.0-or-later
#include "tool_runner.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

// POSIX has the program declare this variable itself.
extern char** environ;

namespace fftfilter_tests {
namespace {

// The child inherits the test's whole environment, followed by the additions. Each addition must
// be a complete NAME=value string, as execve passes it on unchanged.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& additions) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        entries.emplace_back(*entry);
    }
    entries.insert(entries.end(), additions.begin(), additions.end());
    return entries;
}

// The pointers refer to the strings' own buffers, so the vector must outlive them and stay
// unmodified. The closing null is how execve finds the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& text : strings) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// fork and exec: between them the child only opens, duplicates, sets its
// limit and execs, which a child of a threaded process may.
pid_t Spawn(const std::string& program, const std::vector<std::string>& arguments,
            const std::vector<std::string>& environment, const std::string& outPath,
            const std::string& errPath, uint64_t memoryLimit, const std::string& folder) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> envp = ChildEnvironment(environment);
    // Both arrays are built before the fork, because allocating in the child could hang on a heap
    // lock that another thread held at that moment.
    std::vector<char*> argvPointers = Pointers(argv);
    std::vector<char*> envpPointers = Pointers(envp);
    const pid_t process = fork();
    if (process < 0) {
        throw std::runtime_error("cannot start " + program);
    }
    if (process == 0) {
        // Reading standard input gives end of file at once, so a child can't wait on the terminal
        // of the test run.
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || dup2(in, STDIN_FILENO) < 0 ||
            dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0) {
            // _exit skips the exit handlers and the stdio buffers copied from the parent, which
            // would otherwise run or be written twice. A failed setup shows up as status 126 and a
            // failed execve as 127.
            _exit(126);
        }
        // The change of folder follows the opens, so relative output paths are still resolved from
        // the test's own folder, while a relative program path would be resolved from the new one.
        if (!folder.empty() && chdir(folder.c_str()) != 0) {
            _exit(126);
        }
        // Zero means no limit. The limit is set in the child alone and survives the exec, so the
        // test process keeps its own.
        if (memoryLimit > 0) {
            const rlimit limit{memoryLimit, memoryLimit};
            if (setrlimit(RLIMIT_DATA, &limit) != 0) {
                _exit(126);
            }
        }
        execve(program.c_str(), argvPointers.data(), envpPointers.data());
        _exit(127);
    }
    return process;
}

std::string ReadAndRemove(const std::string& path) {
    std::stringstream text;
    // For an empty file this insertion sets the stream's fail bit, but str() still returns an
    // empty string. The temporary ifstream closes at the end of the statement, before the file is
    // removed.
    text << std::ifstream(path).rdbuf();
    std::filesystem::remove(path);
    return text.str();
}

ToolRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment, uint64_t memoryLimit,
                   const std::string& folder = "") {
    // The output goes to a scratch folder of its own, so it doesn't appear among the entries of a
    // folder that the test examines.
    ScratchFolder capture;
    const pid_t process = Spawn(program, arguments, environment, capture / "out", capture / "err",
                                memoryLimit, folder);
    // Waiting comes first: only after the program has ended are its two files complete.
    const int status = WaitForTool(process);
    return ToolRun{status, ReadAndRemove(capture / "out"), ReadAndRemove(capture / "err")};
}

std::string RunFfmpegProgram(const std::string& program, std::vector<std::string> arguments) {
    // With only errors logged, run.err holds just what explains a failure. The option goes in
    // front of the caller's arguments, and a failed run marks the test as failed but lets it
    // continue with an empty result.
    arguments.insert(arguments.begin(), {"-v", "error"});
    const ToolRun run = RunProgram(program, arguments, {}, 0);
    std::string command = program;
    for (const std::string& argument : arguments) command += " " + argument;
    EXPECT_EQ(run.status, 0) << command << "\n" << run.err;
    return run.status == 0 ? run.out : "";
}

}  // namespace

ToolRun RunTool(const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment, uint64_t memoryLimit,
                const std::string& folder) {
    return RunProgram(FFTFILTER_PATH, arguments, environment, memoryLimit, folder);
}

// Returns while the tool is still running and discards its output. The caller has to pass the
// process to WaitForTool, or it stays behind as a zombie.
pid_t StartTool(const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment) {
    return Spawn(FFTFILTER_PATH, arguments, environment, "/dev/null", "/dev/null", 0, "");
}

// Reaps the process, so it can be called once for each. A normal exit gives its own code, and
// death by a signal gives 128 plus its number, as in a shell: SIGTERM, 15, gives 143. A wait
// interrupted by a signal is resumed.
int WaitForTool(pid_t process) {
    int status = 0;
    while (waitpid(process, &status, 0) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error("lost the tool's process");
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Polls the links in the process's /proc entry until one names a file directly in the folder other
// than the input, which shows that the tool has opened another file there. Paths are compared as
// text, so the folder must be spelled as the kernel reports it: absolute and without symbolic
// links. After ten seconds it gives up and returns false.
bool WaitUntilWriting(pid_t process, const std::filesystem::path& folder,
                      const std::string& input) {
    const std::filesystem::path descriptors = "/proc/" + std::to_string(process) + "/fd";
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < giveUp) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(descriptors, error)) {
            const std::filesystem::path file = std::filesystem::read_symlink(entry.path(), error);
            // A descriptor may be closed between the listing and this read; the error then just
            // skips it.
            if (!error && file.parent_path() == folder && file != folder / input) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

std::string Ffmpeg(const std::vector<std::string>& arguments) {
    // Existing outputs are overwritten without a question, and ffmpeg doesn't read commands from
    // standard input.
    std::vector<std::string> all = {"-nostdin", "-y"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return RunFfmpegProgram("/usr/bin/ffmpeg", all);
}

std::string Ffprobe(const std::vector<std::string>& arguments) {
    return RunFfmpegProgram("/usr/bin/ffprobe", arguments);
}

ScratchFolder::ScratchFolder() {
    std::string pattern = (std::filesystem::path(testing::TempDir()) / "fftfilter-XXXXXX").string();
    // mkdtemp replaces the X's in place, so the pattern holds the real, unique path afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a scratch folder");
    }
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    // A test may have taken away write permission on the folder, which would block the removal.
    // Errors go into a code, since a destructor must not throw.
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
    // A synthetic source needs no sample file. At 12.5 frames a second, 25 frames last two
    // seconds.
    Ffmpeg({"-f", "lavfi", "-i",
            "testsrc=size=" + std::to_string(kVideoWidth) + "x" + std::to_string(kVideoHeight) +
                ":rate=12.5",
            "-frames:v", std::to_string(frames), "-c:v", "mjpeg", "-q:v", "3", path});
}

}  // namespace fftfilter_tests
