// SPDX-License-Identifier: GPL-2.0-or-later
// Which host called the plug-in, told by where the call came from: the
// shared object that holds the caller's code names the host's frei0r glue.
#pragma once

namespace frei0r {

// Whether `returnAddress`, the return address of a call into the plug-in,
// lies in FFmpeg's libavfilter, whose frei0r filter passes frames with
// their rows padded (see RowsPaddedByFfmpeg). MLT calls from its frei0r
// module (libmltfrei0r) and GStreamer from libgstfrei0r, even where
// libavfilter is loaded as well; a program with FFmpeg linked in
// statically is not recognised.
bool CalledFromLibavfilter(const void* returnAddress);

// FFmpeg (5.1 here) makes each row of an RGBA frame a multiple of 64 bytes
// long, that is of 16 pixels; frei0r frames have no row pitch, so a frame
// of any other width reaches the plug-in with padding between its rows.
constexpr unsigned int kFfmpegRowPixels = 16;
constexpr bool RowsPaddedByFfmpeg(unsigned int width) { return width % kFfmpegRowPixels != 0; }

}  // namespace frei0r
