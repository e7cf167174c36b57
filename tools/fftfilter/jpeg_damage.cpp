// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/fftfilter/jpeg_damage.h"

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

// jpeglib.h needs FILE and size_t declared first, jerror.h its settings.
#include <jpeglib.h>
// clang-format off
#include <jerror.h>
// clang-format on

#include "tools/fftfilter/tool_error.h"

namespace fftfilter {
namespace {

// Decodes a JPEG in full only to hear what libjpeg says about it. RefuseDamagedJpeg checks the
// first bytes, then DecodeListening runs the decoder with two callbacks. NoteMessage keeps the
// first warning that means lost data, which ends the row loop, and StopDecoding jumps out on a
// fatal error. Either outcome becomes a ToolError.
struct Damage {
    std::string message;
    JDIMENSION row;
    int scan;
    bool progressive;
};

// `manager` must stay the first member: the callbacks get only info->err and cast that pointer
// back to the Listener around it.
struct Listener {
    jpeg_error_mgr manager;
    std::jmp_buf failed;
    std::optional<Damage> damage;
};

bool IsDamage(const j_common_ptr info) {
    const auto& decompress = *reinterpret_cast<j_decompress_ptr>(info);
    switch (info->err->msg_code) {
        case JWRN_JPEG_EOF:
        case JWRN_HIT_MARKER:
        case JWRN_HUFF_BAD_CODE:
#if JPEG_LIB_VERSION >= 70 || defined(D_ARITH_CODING_SUPPORTED)
        case JWRN_ARITH_BAD_CODE:
#endif
        case JWRN_MUST_RESYNC:
        case JWRN_BOGUS_PROGRESSION:
        case JWRN_NOT_SEQUENTIAL:
            return true;
        // Padding before a marker harms nothing once every row is decoded.
        case JWRN_EXTRANEOUS_DATA:
            return decompress.output_scanline < decompress.output_height;
        default:
            return false;  // an unknown JFIF revision, an Adobe transform, a bad ICC marker
    }
}

extern "C" void NoteMessage(j_common_ptr info, int level) {
    auto& listener = *reinterpret_cast<Listener*>(info->err);
    // libjpeg gives warnings level -1 and trace messages 0 or more. Only the first damage is kept,
    // so the report names where the trouble began.
    if (level >= 0 || listener.damage || !IsDamage(info)) {
        return;
    }
    char text[JMSG_LENGTH_MAX];
    info->err->format_message(info, text);
    const auto& decompress = *reinterpret_cast<j_decompress_ptr>(info);
    // output_scanline counts the rows already delivered, so damage met while decoding the first
    // row is reported as row 0.
    listener.damage = Damage{text, decompress.output_scanline, decompress.input_scan_number,
                             decompress.progressive_mode != 0};
}

// libjpeg requires that error_exit does not return, so control goes back to the setjmp in
// DecodeListening.
extern "C" void StopDecoding(j_common_ptr info) {
    std::longjmp(reinterpret_cast<Listener*>(info->err)->failed, 1);
}

bool StartsAsJpeg(std::FILE* file) {
    unsigned char start[3] = {};
    const bool jpeg = std::fread(start, 1, 3, file) == 3 && start[0] == 0xFF && start[1] == 0xD8 &&
                      start[2] == 0xFF;
    // The decoder reads from this same FILE and needs the start marker again.
    std::rewind(file);
    return jpeg;
}

// Decodes the whole picture, rows thrown away; nothing here owns memory that
// a longjmp would skip (libjpeg's own pools go with jpeg_destroy).
std::optional<Damage> DecodeListening(std::FILE* file, bool& failed) {
    // Zeroed so that jpeg_destroy_decompress finds a null memory manager if creation itself fails.
    jpeg_decompress_struct info{};
    Listener listener{};
    info.err = jpeg_std_error(&listener.manager);
    listener.manager.emit_message = NoteMessage;
    listener.manager.error_exit = StopDecoding;
    if (setjmp(listener.failed) != 0) {
        jpeg_destroy_decompress(&info);
        failed = true;
        return std::nullopt;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    const JDIMENSION rowSize = info.output_width * JDIMENSION(info.output_components);
    JSAMPARRAY row =
        (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE, rowSize, 1);
    // A progressive picture's damage can already be noted by jpeg_start_decompress, and then no
    // row is read.
    while (info.output_scanline < info.output_height && !listener.damage) {
        jpeg_read_scanlines(&info, row, 1);
    }
    // jpeg_finish_decompress is left out: after an early stop it would raise an error about the
    // unread rows. Destroying frees the row buffer too.
    jpeg_destroy_decompress(&info);
    return listener.damage;
}

}  // namespace

void RefuseDamagedJpeg(const std::string& path) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                               std::fclose);
    // A file that cannot be opened is passed over without an error, just like one that is not a
    // JPEG.
    if (!file || !StartsAsJpeg(file.get())) {
        return;
    }
    bool failed = false;
    const std::optional<Damage> damage = DecodeListening(file.get(), failed);
    if (failed) {
        throw ToolError(ExitStatus::kBadInput, path + ": cannot decode the picture");
    }
    if (damage) {
        // A progressive picture's scans are all read before its first row.
        const std::string where = damage->progressive ? "in scan " + std::to_string(damage->scan)
                                                      : "at row " + std::to_string(damage->row);
        throw ToolError(ExitStatus::kBadInput, path + ": the JPEG data is damaged " + where + " (" +
                                                   damage->message +
                                                   "); a truncated or corrupt file?");
    }
}

}  // namespace fftfilter
