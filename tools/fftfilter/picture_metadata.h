// SPDX-License-Identifier: GPL-2.0-or-later
// What a picture holds besides its pixels: EXIF data (the orientation a
// phone records), an ICC profile, text. OpenCV neither reads nor writes
// them, so the tool takes them from the input's PNG chunks or JPEG
// segments and puts them into the encoded output where its format holds
// them. The pixels stay in stored order (OpenCV's IMREAD_UNCHANGED does not
// turn them), so the orientation still applies to the output as it did to
// the input. A grey picture with alpha, which OpenCV reads as BGRA, goes
// back into a PNG as grey with alpha.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace fftfilter {

struct PictureMetadata {
    std::string exif;  // the EXIF block (a TIFF structure), as JPEG's APP1 and PNG's eXIf hold it
    std::string icc;   // the ICC profile, uncompressed
    std::vector<std::string> pngChunks;     // other ancillary PNG chunks, whole
    std::vector<std::string> jpegSegments;  // other JPEG segments (XMP, IPTC, comments), whole
    bool greyAlpha = false;                 // a PNG of grey with alpha

    bool Empty() const {
        return exif.empty() && icc.empty() && pngChunks.empty() && jpegSegments.empty();
    }
};

// From a PNG or a JPEG; nothing from other files.
PictureMetadata ReadPictureMetadata(const std::string& path);

// The output's bytes, encoded by OpenCV as `extension`, with what its
// format holds of `metadata`; what it cannot hold is said once on stderr,
// naming `output`.
std::vector<unsigned char> WithMetadata(std::vector<unsigned char> encoded,
                                        const std::string& extension, const cv::Mat& picture,
                                        const PictureMetadata& metadata, const std::string& output);

}  // namespace fftfilter
