// SPDX-License-Identifier: GPL-2.0-or-later
// The output is written to a hidden temporary file beside the target, with
// the target's extension, and renamed into place only when complete. A run that fails or is
// interrupted removes the temporary and leaves no output at all.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>

namespace fftfilter {

class TemporaryOutput {
public:
    // Creates the temporary file at once, so that a missing or read-only
    // folder is reported before any work. Throws ToolError(kBadOutput).
    explicit TemporaryOutput(std::filesystem::path target);
    ~TemporaryOutput();
    TemporaryOutput(const TemporaryOutput&) = delete;
    TemporaryOutput& operator=(const TemporaryOutput&) = delete;

    const std::filesystem::path& path() const { return temporary_; }

    // Replaces the temporary's contents with these bytes.
    void Write(std::span<const unsigned char> bytes);

    // Renames the temporary to the target.
    void Commit();

private:
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    bool committed_ = false;
};

}  // namespace fftfilter
