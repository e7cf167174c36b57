// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/fftfilter/temporary_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/fftfilter/tool_error.h"

namespace fftfilter {
namespace {

// Creates a uniquely named file next to the target, lets it be filled, and renames it over the
// target at the end. The constructor makes the file, Write may replace its contents, and Commit
// moves it into place; unless Commit has succeeded, the destructor deletes it. Failures are thrown
// as errors that name the target, not the temporary.
ToolError OutputError(const std::filesystem::path& target, const std::string& reason) {
    return ToolError(ExitStatus::kBadOutput, target.string() + ": " + reason);
}

std::string SystemReason() { return std::strerror(errno); }

// mkstemps makes the file 0600; an output should get what the umask allows.
mode_t ModeForNewFiles() {
    // The mask can only be read by setting it, so the second call puts it back. A mask of 022
    // gives 0666 & ~022 = 0644.
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

TemporaryOutput::TemporaryOutput(std::filesystem::path target) : target_(std::move(target)) {
    const std::filesystem::path folder =
        target_.has_parent_path() ? target_.parent_path() : std::filesystem::path(".");
    const std::string extension = target_.extension().string();
    // Appended piece by piece: g++ 12 misreads "." + std::string as an
    // overlapping copy (-Wrestrict).
    std::string name(1, '.');
    name += target_.stem().string();
    name += ".fftfilter-XXXXXX";
    name += extension;
    const std::string pattern = (folder / name).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // mkstemps fills in the six X's within the buffer, so it needs a writable, terminated copy and
    // the length of what follows them. For clip.mp4 the pattern is .clip.fftfilter-XXXXXX.mp4 and
    // the length 4.
    const int descriptor = mkstemps(buffer.data(), static_cast<int>(extension.size()));
    if (descriptor < 0) {
        throw OutputError(target_,
                          "cannot create a file in " + folder.string() + ": " + SystemReason());
    }
    fchmod(descriptor, ModeForNewFiles());
    close(descriptor);
    temporary_ = buffer.data();
}

TemporaryOutput::~TemporaryOutput() {
    if (!committed_) {
        std::remove(temporary_.c_str());
    }
}

void TemporaryOutput::Write(std::span<const unsigned char> bytes) {
    std::FILE* file = std::fopen(temporary_.c_str(), "wb");
    const bool written =
        file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closes the file even after a short write, and counts a failed close as an error because
    // buffered bytes may reach the disk only then.
    const bool closed = file != nullptr && std::fclose(file) == 0;
    if (!written || !closed) {
        throw OutputError(target_, "cannot write: " + SystemReason());
    }
}

void TemporaryOutput::Commit() {
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        throw OutputError(target_,
                          "cannot rename the finished output into place: " + SystemReason());
    }
    // Set only after the rename succeeds, so a failed one still leaves the temporary to the
    // destructor.
    committed_ = true;
}

}  // namespace fftfilter
