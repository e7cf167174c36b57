// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/fftfilter/temporary_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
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

// The file a chain of symbolic links ends at, whether or not it exists
// (the kernel's own limit of 40 links).
std::filesystem::path FollowLinks(std::filesystem::path path) {
    for (int links = 0; links < 40; ++links) {
        std::error_code error;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) {
            return path;
        }
        const std::filesystem::path link = std::filesystem::read_symlink(path, error);
        if (error) {
            return path;
        }
        path = link.is_absolute() ? link : path.parent_path() / link;
    }
    return path;
}

std::filesystem::path FolderOf(const std::filesystem::path& target) {
    return target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
}

// ".NAME.fftfilter-XXXXXX.EXT" beside the target; X for mkstemps to fill.
std::string HiddenName(const std::filesystem::path& target, const std::string& letters) {
    // Appended piece by piece: g++ 12 misreads "." + std::string as an
    // overlapping copy (-Wrestrict).
    std::string name(1, '.');
    name += target.stem().string();
    name += ".fftfilter-";
    name += letters;
    name += target.extension().string();
    return (FolderOf(target) / name).string();
}

std::string RandomLetters() {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device source;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string letters;
    for (int i = 0; i < 6; ++i) letters += kLetters[pick(source)];
    return letters;
}

// An output that exists must be a file the user lets be replaced; its mode
// and owner go to the new file.
void CheckExistingOutput(const std::filesystem::path& target, const struct stat& existing) {
    if (S_ISDIR(existing.st_mode)) {
        throw OutputError(target, "is a folder, not a file");
    }
    // Root writes despite the mode; the mode still says what the user wants.
    if ((existing.st_mode & 0222) == 0 || access(target.c_str(), W_OK) != 0) {
        throw OutputError(target,
                          "the output exists and is read-only; fftfilter does not replace it "
                          "(make it writable or name another output)");
    }
}

}  // namespace

TemporaryOutput::TemporaryOutput(std::filesystem::path target)
    : given_(std::move(target)), target_(FollowLinks(given_)) {
    struct stat existing {};
    const bool exists = stat(target_.c_str(), &existing) == 0;
    if (exists) {
        CheckExistingOutput(given_, existing);
    }
    const std::filesystem::path folder = FolderOf(target_);
    descriptor_ = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    const std::string reopened = "/proc/self/fd/" + std::to_string(descriptor_);
    if (descriptor_ >= 0 && access(reopened.c_str(), W_OK) == 0) {
        unnamed_ = true;
        temporary_ = reopened;
    } else {
        if (descriptor_ >= 0) close(descriptor_);
        const std::string pattern = HiddenName(target_, "XXXXXX");
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        const int suffix = static_cast<int>(target_.extension().string().size());
        descriptor_ = mkostemps(buffer.data(), suffix, O_CLOEXEC);
        if (descriptor_ < 0) {
            throw OutputError(given_,
                              "cannot create a file in " + folder.string() + ": " + SystemReason());
        }
        temporary_ = buffer.data();
    }
    // The owner first: a change of owner clears the set-id bits.
    if (exists && (existing.st_uid != geteuid() || existing.st_gid != getegid())) {
        if (fchown(descriptor_, existing.st_uid, existing.st_gid) != 0) {
            // Only root gives a file away; the user's own file keeps its mode.
        }
    }
    fchmod(descriptor_, exists ? existing.st_mode & 07777 : ModeForNewFiles());
}

TemporaryOutput::~TemporaryOutput() {
    if (!unnamed_ && !committed_) {
        std::remove(temporary_.c_str());
    }
    close(descriptor_);
}

void TemporaryOutput::Write(std::span<const unsigned char> bytes) {
    bool written = ftruncate(descriptor_, 0) == 0;
    std::size_t done = 0;
    while (written && done < bytes.size()) {
        const ssize_t now =
            pwrite(descriptor_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        written = now > 0;
        done += written ? static_cast<std::size_t>(now) : 0;
    }
    if (!written) {
        throw OutputError(given_, "cannot write: " + SystemReason());
    }
}

// A fresh output gets its name at once; one that replaces a file is linked
// under a hidden name first and renamed over it, which replaces it whole.
void TemporaryOutput::LinkUnnamed() {
    if (linkat(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return;
    }
    for (int attempt = 0; errno == EEXIST && attempt < 100; ++attempt) {
        const std::string hidden = HiddenName(target_, RandomLetters());
        if (linkat(AT_FDCWD, temporary_.c_str(), AT_FDCWD, hidden.c_str(), AT_SYMLINK_FOLLOW) ==
            0) {
            if (std::rename(hidden.c_str(), target_.c_str()) == 0) {
                return;
            }
            const int reason = errno;
            std::remove(hidden.c_str());
            errno = reason;
            break;
        }
    }
    throw OutputError(given_, "cannot put the finished output in place: " + SystemReason());
}

void TemporaryOutput::Commit() {
    if (unnamed_) {
        LinkUnnamed();
    } else if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        throw OutputError(given_,
                          "cannot rename the finished output into place: " + SystemReason());
    }
    committed_ = true;
}

void RefuseTheInputAsOutput(const std::string& input, const std::string& output,
                            const std::string& option) {
    struct stat in {};
    struct stat out {};
    if (stat(input.c_str(), &in) == 0 && stat(output.c_str(), &out) == 0 &&
        in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
        throw ToolError(ExitStatus::kUsage,
                        option + output + ": is the input file " + input + "; name another output");
    }
}

}  // namespace fftfilter
