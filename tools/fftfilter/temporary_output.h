// SPDX-License-Identifier: GPL-2.0-or-later
// The output is written to a temporary file and put in place only when
// complete, so that a run that fails or is interrupted leaves the old output
// (or none) as it was. Where the file system allows, the temporary has no
// name at all (O_TMPFILE) until it is linked in, so that even a killed run
// leaves nothing; elsewhere it is a hidden file beside the target, with the
// target's extension, removed on the way out.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>

namespace fftfilter {

class TemporaryOutput {
public:
    // Creates the temporary file at once, so that a missing or read-only
    // folder, or a read-only output, is reported before any work. A
    // symbolic link is followed: its target is written. Throws
    // ToolError(kBadOutput).
    explicit TemporaryOutput(std::filesystem::path target);
    ~TemporaryOutput();
    TemporaryOutput(const TemporaryOutput&) = delete;
    TemporaryOutput& operator=(const TemporaryOutput&) = delete;

    // A name that opens the temporary for writing.
    const std::filesystem::path& path() const { return temporary_; }

    // Replaces the temporary's contents with these bytes.
    void Write(std::span<const unsigned char> bytes);

    // Puts the temporary in the target's place.
    void Commit();

private:
    void LinkUnnamed();

    std::filesystem::path given_;
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    int descriptor_ = -1;
    bool unnamed_ = false;
    bool committed_ = false;
};

// Refuses with ToolError(kUsage) an output that is the input's file under
// any name (a path through other folders, a symbolic or a hard link).
void RefuseTheInputAsOutput(const std::string& input, const std::string& output,
                            const std::string& option);

}  // namespace fftfilter
