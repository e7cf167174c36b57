// SPDX-License-Identifier: GPL-2.0-or-later
// The user's files come to no harm: an output that is the input is refused
// before any work, no run leaves a stray file, a signal leaves the old
// output as it was, and a replaced output keeps its mode and owner (a
// read-only one is refused, a symbolic link's target is written).
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "tool_runner.h"

namespace {

using fftfilter_tests::RunTool;
using fftfilter_tests::ScratchFolder;
using testing::HasSubstr;

// An output that is the input counts as a usage error (2); a read-only output is a failure of the
// output (4).
constexpr int kUsage = 2, kBadOutput = 4;

// A file that cannot be opened reads as an empty string, so a vanished output fails a comparison
// with its older text.
std::string Contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Replaces what the file held; the temporary stream closes at the semicolon, so the text is on
// file before a tool is started.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A picture with a grating, so that every mode has something to do.
void WritePicture(const std::string& path) {
    // Blue alternates every two columns between 128 and 228 (columns 0 and 1, then 2 and 3), a
    // period of 4 pixels. Green rises by 4 a row to 47 * 4 = 188, so neither channel overflows its
    // byte.
    cv::Mat picture(48, 64, CV_8UC3);
    for (int row = 0; row < picture.rows; ++row)
        for (int column = 0; column < picture.cols; ++column)
            picture.at<cv::Vec3b>(row, column) =
                cv::Vec3b(uchar(128 + 100 * ((column / 2) % 2)), uchar(row * 4), 90);
    // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs on.
    ASSERT_TRUE(cv::imwrite(path, picture));
}

// The suffix alone decides: .avi makes a video, any other name a picture.
void WriteInput(const ScratchFolder& folder, const std::string& name) {
    if (name.ends_with(".avi")) {
        fftfilter_tests::WriteVideo(folder / name, 3);
    } else {
        WritePicture(folder / name);
    }
}

// The arguments come from a function because the scratch folder, and so the paths and links in it,
// exist only once the test runs.
struct SameFileCase {
    const char* what;
    const char* input;
    // Makes the second name of the input in the folder and returns the
    // arguments after the input.
    std::function<std::vector<std::string>(const ScratchFolder&)> arguments;
};

std::vector<std::string> Output(const std::string& path) { return {path}; }

// The same file is named by its own path, by other spellings, by symbolic and hard links, and as
// the spectrum picture, so comparing the two argument strings would not be enough to pass.
const SameFileCase kSameFileCases[] = {
    {"picture as given", "in.png", [](const auto& f) { return Output(f / "in.png"); }},
    {"video as given", "in.avi", [](const auto& f) { return Output(f / "in.avi"); }},
    {"through another folder", "in.avi",
     [](const auto& f) {
         // The path below goes through "sub" and back, which the file system resolves only if that
         // folder exists.
         std::filesystem::create_directory(f / "sub");
         return Output(f / "sub/../././in.avi");
     }},
    {"relative to the working folder", "in.png",
     [](const auto& f) { return Output(std::filesystem::relative(f / "in.png").string()); }},
    {"a symbolic link", "in.avi",
     [](const auto& f) {
         // A relative target is looked up from the link's own folder, so the bare name reaches the
         // input.
         std::filesystem::create_symlink("in.avi", f / "link.avi");
         return Output(f / "link.avi");
     }},
    {"a hard link", "in.png",
     [](const auto& f) {
         // A hard link has no target to follow: resolving both paths still gives two names, and
         // only the device and inode numbers show one file.
         std::filesystem::create_hard_link(f / "in.png", f / "again.png");
         return Output(f / "again.png");
     }},
    {"the spectrum picture", "in.png",
     [](const auto& f) {
         return std::vector<std::string>{"--peaks", "--peaks-picture", f / "in.png"};
     }},
    {"the spectrum picture through a link", "in.png",
     [](const auto& f) {
         std::filesystem::create_symlink(f / "in.png", f / "spectrum.png");
         return std::vector<std::string>{"--peaks", "--peaks-picture", f / "spectrum.png"};
     }},
};

class SameFile : public testing::TestWithParam<SameFileCase> {};

// Checks the refusal from three sides: status and message, the input's bytes, and the folder's
// list of names.
TEST_P(SameFile, IsRefusedBeforeAnyWork) {
    const SameFileCase& c = GetParam();
    ScratchFolder folder;
    WriteInput(folder, c.input);
    const std::string before = Contents(folder / c.input);
    // Has to run before the entries are listed, since it may create links or a folder that would
    // otherwise look like strays of the tool.
    std::vector<std::string> arguments = c.arguments(folder);
    // --peaks comes first, as the input follows it.
    if (arguments.front() == "--peaks") {
        // Gives, for example, --peaks in.png --peaks-picture in.png.
        arguments.insert(arguments.begin() + 1, folder / c.input);
    } else {
        arguments.insert(arguments.begin(), folder / c.input);
    }
    const std::set<std::string> entries = folder.Entries();
    const auto run = RunTool(arguments);
    EXPECT_EQ(run.status, kUsage) << run.err;
    EXPECT_THAT(run.err, HasSubstr("is the input file"));
    // One newline means the refusal is a single line, with no usage text or second error after it.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(Contents(folder / c.input), before);
    EXPECT_EQ(folder.Entries(), entries);
}

// GoogleTest takes only letters, digits and underscores in test names: "a hard link" becomes
// "a_hard_link". Labels that differ only in punctuation would collide.
std::string CaseName(const char* what) {
    std::string name = what;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    // The cast above matters for bytes over 127, which may be negative as char and are then
    // undefined input to isalnum.
    return name;
}

INSTANTIATE_TEST_SUITE_P(Tool, SameFile, testing::ValuesIn(kSameFileCases),
                         [](const auto& info) { return CaseName(info.param.what); });

struct ModeCase {
    const char* what;
    const char* input;
    std::vector<std::string> arguments;  // after the input; "OUT" is the folder's output
    // Must differ from the input's name, as the test adds it to the entries listed before the run.
    const char* written;                 // the one new entry
};

const ModeCase kModeCases[] = {
    {"picture", "in.png", {"OUT", "--lowpass"}, "out.png"},
    {"video", "in.avi", {"OUT", "--lowpass"}, "out.mkv"},
    {"peaks of a picture", "in.png", {"--peaks-picture", "OUT"}, "spectrum.png"},
    {"peaks of a video", "in.avi", {"--peaks-picture", "OUT"}, "spectrum.png"},
};

class EveryMode : public testing::TestWithParam<ModeCase> {};

TEST_P(EveryMode, LeavesItsOutputAndNothingElse) {
    const ModeCase& c = GetParam();
    ScratchFolder folder;
    WriteInput(folder, c.input);
    std::vector<std::string> arguments;
    // The rows leave out --peaks because it goes before the input; the third row becomes --peaks
    // in.png --peaks-picture spectrum.png, with the folder's path before both names.
    if (c.arguments.front() == "--peaks-picture") arguments.push_back("--peaks");
    arguments.push_back(folder / c.input);
    for (const std::string& argument : c.arguments)
        arguments.push_back(argument == "OUT" ? folder / c.written : argument);
    // Listed before the run, so any temporary file that outlives the tool makes the sets differ.
    std::set<std::string> expected = folder.Entries();
    expected.insert(c.written);
    const auto run = RunTool(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(folder.Entries(), expected);
    // The names alone would also match an output that was created but never filled.
    EXPECT_GT(std::filesystem::file_size(folder / c.written), 0u);
}

INSTANTIATE_TEST_SUITE_P(Tool, EveryMode, testing::ValuesIn(kModeCases),
                         [](const auto& info) { return CaseName(info.param.what); });

// A run long enough to be caught in the middle, over an older output.
class Interrupted : public testing::TestWithParam<int> {
protected:
    // Runs for the TEST_F below as well, which has no parameter, so neither this nor StatusAfter
    // may call GetParam().
    void SetUp() override {
        fftfilter_tests::Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=960x540:rate=25", "-frames:v",
                                 "200", "-c:v", "mjpeg", folder_ / "in.avi"});
        WriteText(folder_ / "out.mkv", "the older output");
    }

    // The tool's exit status once `signal` came while it was writing.
    int StatusAfter(int signal) {
        const pid_t tool =
            fftfilter_tests::StartTool({folder_ / "in.avi", folder_ / "out.mkv", "--jobs", "1"});
        // Without this wait the signal could arrive before the output was begun, and the older
        // file would survive without proving anything.
        const bool writing = fftfilter_tests::WaitUntilWriting(tool, folder_.path(), "in.avi");
        kill(tool, signal);
        // The tool is waited for even if it never began writing, so no child process outlives the
        // test. The check after it is an EXPECT because ASSERT cannot be used in a function that
        // returns a value.
        const int status = fftfilter_tests::WaitForTool(tool);
        EXPECT_TRUE(writing) << "the tool never started its output";
        return status;
    }

    ScratchFolder folder_;
};

TEST_P(Interrupted, KeepsTheOlderOutputAndLeavesNothing) {
    const int signal = GetParam();
    // The shell's convention for death by signal: SIGINT (2) gives 130, SIGTERM (15) gives 143.
    EXPECT_EQ(StatusAfter(signal), 128 + signal);
    EXPECT_EQ(folder_.Entries(), (std::set<std::string>{"in.avi", "out.mkv"}));
    EXPECT_EQ(Contents(folder_ / "out.mkv"), "the older output");
}

INSTANTIATE_TEST_SUITE_P(Tool, Interrupted,
                         testing::Values(SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGALRM,
                                         SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// Tries it out instead of asking for the file system's type: the unnamed file is gone once closed,
// and any failure to open it counts as no support.
bool HoldsUnnamedFiles(const std::filesystem::path& folder) {
    const int descriptor = open(folder.c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (descriptor < 0) return false;
    close(descriptor);
    return true;
}

// Where the file system holds unnamed files the output has no name until
// it is complete, so that not even a kill leaves a partial file.
TEST_F(Interrupted, EvenAKillLeavesNothingWhereTheFileSystemAllows) {
    if (!HoldsUnnamedFiles(folder_.path())) {
        GTEST_SKIP() << "this file system has no unnamed files (O_TMPFILE)";
    }
    // SIGKILL cannot be caught, so the tool gets no chance to clean up; the expected status is 128
    // + 9 = 137.
    EXPECT_EQ(StatusAfter(SIGKILL), 128 + SIGKILL);
    EXPECT_EQ(folder_.Entries(), (std::set<std::string>{"in.avi", "out.mkv"}));
    EXPECT_EQ(Contents(folder_ / "out.mkv"), "the older output");
}

mode_t ModeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    // The mask drops the file type and keeps the permission, set-id and sticky bits, so the result
    // compares directly with a mode given to chmod.
    return status.st_mode & 07777;
}

TEST(ExistingOutput, KeepsItsMode) {
    for (const mode_t mode : {0600, 0640, 0604, 0755}) {
        ScratchFolder folder;
        WritePicture(folder / "in.png");
        WriteText(folder / "out.png", "older");
        // Set explicitly because the umask limits the mode of a newly created file but not that of
        // chmod.
        chmod((folder / "out.png").c_str(), mode);
        const auto run = RunTool({folder / "in.png", folder / "out.png"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ModeOf(folder / "out.png"), mode);
        // Shows that the output was really written; an untouched file would keep its mode as well.
        EXPECT_NE(Contents(folder / "out.png"), "older");
    }
}

TEST(ExistingOutput, KeepsItsOwner) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root gives a file to another user";
    }
    ScratchFolder folder;
    WritePicture(folder / "in.png");
    WriteText(folder / "out.png", "older");
    // Plain numbers, which need no matching accounts; user and group differ so that losing or
    // swapping either one shows.
    ASSERT_EQ(chown((folder / "out.png").c_str(), 4321, 4322), 0);
    const auto run = RunTool({folder / "in.png", folder / "out.png"});
    EXPECT_EQ(run.status, 0) << run.err;
    struct stat status {};
    ASSERT_EQ(stat((folder / "out.png").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 4321u);
    EXPECT_EQ(status.st_gid, 4322u);
}

// Root could write it; the mode still says the user wants it kept.
TEST(ExistingOutput, ReadOnlyIsRefusedAndKept) {
    for (const std::string input : {"in.png", "in.avi"}) {
        ScratchFolder folder;
        WriteInput(folder, input);
        const std::string output = folder / (input == "in.png" ? "out.png" : "out.mkv");
        WriteText(output, "older");
        chmod(output.c_str(), 0444);
        const auto run = RunTool({folder / input, output});
        EXPECT_EQ(run.status, kBadOutput) << run.err;
        EXPECT_THAT(run.err, HasSubstr(output + ": the output exists and is read-only"));
        EXPECT_EQ(Contents(output), "older");
        // Just the input and the older output: the refusal leaves no temporary file.
        EXPECT_EQ(folder.Entries().size(), 2u);
    }
}

// Covers a link to an existing file and a link whose target is missing; both must still be links
// afterwards, with the picture at the far end.
TEST(ExistingOutput, ASymbolicLinkHasItsTargetWritten) {
    ScratchFolder folder;
    WritePicture(folder / "in.png");
    std::filesystem::create_directory(folder / "kept");
    WriteText(folder / "kept/real.png", "older");
    std::filesystem::create_symlink("kept/real.png", folder / "out.png");
    // A link to a file yet to be made makes it.
    std::filesystem::create_symlink(folder / "kept/new.png", folder / "fresh.png");
    for (const char* output : {"out.png", "fresh.png"}) {
        const auto run = RunTool({folder / "in.png", folder / output});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(std::filesystem::is_symlink(folder / output)) << output;
    }
    // The older text is no picture and would load as an empty matrix, so the size of 64 x 48
    // proves that the target was replaced.
    const cv::Mat written = cv::imread(folder / "kept/real.png", cv::IMREAD_UNCHANGED);
    EXPECT_EQ(written.size(), cv::Size(64, 48));
    // Both runs had the same input and options, so the two targets must match byte for byte.
    EXPECT_EQ(Contents(folder / "kept/new.png"), Contents(folder / "kept/real.png"));
    EXPECT_EQ(folder.Entries(), (std::set<std::string>{"in.png", "kept", "out.png", "fresh.png"}));
    // The entries above name "kept" but not what is in it, so its files are counted here: real.png
    // and new.png, with no stray beside the targets.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "kept"),
                            std::filesystem::directory_iterator()),
              2);
}

}  // namespace
