// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/fftfilter/video_frame_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/imgutils.h>
}

#include "tools/fftfilter/tool_error.h"

namespace fftfilter {
namespace {

// Filters one decoded frame at a time: the frame is brought into a working format, filtered there,
// and converted once more only when the encoder wants another format. Packed BGR working formats
// go through the picture filter as a cv::Mat; the others have their luma mapped through lookup
// tables into a host frame and back, while their remaining planes are copied or made neutral.
// Scalers, tables and the host frame stay in the object between frames and are rebuilt when their
// parameters change, so one object must not be used by two threads at once.
const AVPixFmtDescriptor& Descriptor(int format) {
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
    if (descriptor == nullptr) {
        throw ToolError(ExitStatus::kBadInput, "unknown pixel format " + std::to_string(format));
    }
    return *descriptor;
}

bool HasAlpha(const AVPixFmtDescriptor& descriptor) {
    return (descriptor.flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
}

// The direct formats a frame of another YUV layout is converted to.
constexpr AVPixelFormat kDirectFormats[] = {
    AV_PIX_FMT_YUV420P,     AV_PIX_FMT_YUV422P,     AV_PIX_FMT_YUV444P,      AV_PIX_FMT_YUV420P10LE,
    AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_YUV444P10LE, AV_PIX_FMT_YUV420P12LE,  AV_PIX_FMT_YUV422P12LE,
    AV_PIX_FMT_YUV444P12LE, AV_PIX_FMT_YUV420P16LE, AV_PIX_FMT_YUV422P16LE,  AV_PIX_FMT_YUV444P16LE,
    AV_PIX_FMT_YUVA420P,    AV_PIX_FMT_YUVA444P,    AV_PIX_FMT_YUVA444P16LE, AV_PIX_FMT_GRAY8,
    AV_PIX_FMT_GRAY16LE,    AV_PIX_FMT_NONE};

// One component is grey and two are grey with alpha, so colour starts at three.
bool IsGrey(const AVPixFmtDescriptor& descriptor) { return descriptor.nb_components <= 2; }

// Grey is full range, as in the picture path; so are the JPEG formats.
colour::LumaPlane LumaPlaneOf(const AVFrame& frame) {
    const AVPixFmtDescriptor& descriptor = Descriptor(frame.format);
    const bool jpeg = std::strncmp(descriptor.name, "yuvj", 4) == 0;
    const bool full = IsGrey(descriptor) || jpeg || frame.color_range == AVCOL_RANGE_JPEG;
    return colour::LumaPlane{descriptor.comp[0].depth, full};
}

// The component count is tested first because in grey with alpha comp[1] is the alpha, not chroma.
// In NV12 both chroma components name plane 1; in yuva420p plane 3 matches neither and so counts
// as alpha.
bool IsChromaPlane(const AVPixFmtDescriptor& descriptor, int plane) {
    return descriptor.nb_components >= 3 &&
           (descriptor.comp[1].plane == plane || descriptor.comp[2].plane == plane);
}

int PlaneRows(const AVFrame& frame, const AVPixFmtDescriptor& descriptor, int plane) {
    // The shift rounds up, so an odd height keeps its last chroma row: 1081 luma rows in 4:2:0
    // have 541 chroma rows, not 540.
    return IsChromaPlane(descriptor, plane) ? AV_CEIL_RSHIFT(frame.height, descriptor.log2_chroma_h)
                                            : frame.height;
}

// The planes after the luma's, bit for bit: alpha always, chroma when
// `withChroma` (else NeutralChroma writes it).
void CopyOtherPlanes(const AVFrame& from, AVFrame& to, bool withChroma) {
    const AVPixFmtDescriptor& descriptor = Descriptor(from.format);
    const int planes = av_pix_fmt_count_planes(static_cast<AVPixelFormat>(from.format));
    for (int plane = 1; plane < planes; ++plane) {
        if (!withChroma && IsChromaPlane(descriptor, plane)) {
            continue;
        }
        // The bytes that hold samples, without the row padding. The two frames may have different
        // linesizes, so each side is stepped by its own.
        const int bytes =
            av_image_get_linesize(static_cast<AVPixelFormat>(from.format), from.width, plane);
        av_image_copy_plane(to.data[plane], to.linesize[plane], from.data[plane],
                            from.linesize[plane], bytes, PlaneRows(from, descriptor, plane));
    }
}

// av_write_image_line adds its bits to what is there: the chroma planes
// are cleared before they are written.
void ClearChromaPlanes(AVFrame& frame) {
    const AVPixFmtDescriptor& descriptor = Descriptor(frame.format);
    const int rows = AV_CEIL_RSHIFT(frame.height, descriptor.log2_chroma_h);
    const int planes = av_pix_fmt_count_planes(static_cast<AVPixelFormat>(frame.format));
    for (int plane = 1; plane < planes; ++plane) {
        if (!IsChromaPlane(descriptor, plane)) {
            continue;
        }
        const int bytes =
            av_image_get_linesize(static_cast<AVPixelFormat>(frame.format), frame.width, plane);
        for (int row = 0; row < rows; ++row) {
            std::memset(frame.data[plane] + std::ptrdiff_t{row} * frame.linesize[plane], 0,
                        static_cast<std::size_t>(bytes));
        }
    }
}

// Chroma at the format's mid value: no colour.
void NeutralChroma(AVFrame& frame) {
    const AVPixFmtDescriptor& descriptor = Descriptor(frame.format);
    if (descriptor.nb_components < 3) {
        return;
    }
    const int width = AV_CEIL_RSHIFT(frame.width, descriptor.log2_chroma_w);
    const int rows = AV_CEIL_RSHIFT(frame.height, descriptor.log2_chroma_h);
    ClearChromaPlanes(frame);
    for (int component = 1; component <= 2; ++component) {
        const auto value = static_cast<uint16_t>(1u << (descriptor.comp[component].depth - 1));
        const std::vector<uint16_t> mid(width, value);
        for (int row = 0; row < rows; ++row) {
            av_write_image_line(mid.data(), frame.data, frame.linesize, &descriptor, 0, row,
                                component, width);
        }
    }
}

// A colour plane's sample as the host's colour samples hold one: centred
// on the format's mid value and scaled to -2048..2048, and back, rounded
// and clamped to the format's range.
struct ColourScale {
    int32_t mid;
    int32_t most;
    double scale;

    explicit ColourScale(int bits)
        : mid(1 << (bits - 1)), most((1 << bits) - 1), scale(2048.0 / mid) {}
    int16_t ToHost(uint16_t sample) const {
        return static_cast<int16_t>(std::lround((int32_t(sample) - mid) * scale));
    }
    uint16_t FromHost(int16_t value) const {
        const long sample = std::lround(value / scale) + mid;
        return static_cast<uint16_t>(std::clamp<long>(sample, 0, most));
    }
};

// A YUV frame's two colour planes at their own size, as host pixels whose
// colour samples carry them (their luma 0), and back into the result's,
// whose colour planes are cleared before the first row is stored. A row's
// samples go through a short line on the stack, a piece at a time, so that
// rows may be read and stored on several threads at once.
class ColourPlaneRows final : public filter::RowSource, public filter::RowSink {
public:
    ColourPlaneRows(const AVFrame& frame, AVFrame& result)
        : frame_(frame),
          result_(result),
          descriptor_(Descriptor(frame.format)),
          width_(AV_CEIL_RSHIFT(frame.width, descriptor_.log2_chroma_w)),
          height_(AV_CEIL_RSHIFT(frame.height, descriptor_.log2_chroma_h)),
          scale_(descriptor_.comp[1].depth) {}

    int32_t width() const override { return width_; }
    int32_t height() const override { return height_; }
    const YcPixel* Read(int32_t row, YcPixel* scratch) const override {
        uint16_t line[kPiece];
        for (int32_t start = 0; start < width_; start += kPiece) {
            const int32_t count = std::min(kPiece, width_ - start);
            for (int component = 1; component <= 2; ++component) {
                av_read_image_line2(line, const_cast<const uint8_t**>(frame_.data), frame_.linesize,
                                    &descriptor_, start, row, component, count, 0, 2);
                for (int32_t column = 0; column < count; ++column) {
                    YcPixel& pixel = scratch[start + column];
                    const int16_t value = scale_.ToHost(line[column]);
                    pixel.luma = 0;
                    (component == 1 ? pixel.chroma1 : pixel.chroma2) = value;
                }
            }
        }
        return scratch;
    }
    std::span<YcPixel> Target(int32_t, YcPixel* scratch) override {
        return {scratch, std::size_t(width_)};
    }
    void Store(int32_t row, const YcPixel* pixels) override {
        uint16_t line[kPiece];
        for (int32_t start = 0; start < width_; start += kPiece) {
            const int32_t count = std::min(kPiece, width_ - start);
            for (int component = 1; component <= 2; ++component) {
                for (int32_t column = 0; column < count; ++column) {
                    const YcPixel& pixel = pixels[start + column];
                    line[column] = scale_.FromHost(component == 1 ? pixel.chroma1 : pixel.chroma2);
                }
                av_write_image_line2(line, result_.data, result_.linesize, &descriptor_, start, row,
                                     component, count, 2);
            }
        }
    }

private:
    static constexpr int32_t kPiece = 256;

    const AVFrame& frame_;
    AVFrame& result_;
    const AVPixFmtDescriptor& descriptor_;
    int32_t width_;
    int32_t height_;
    ColourScale scale_;
};

// Meant only for the four formats IsPictureFormat accepts, because any other one falls into the
// default and would get a 16-bit four-channel type.
int CvTypeOf(AVPixelFormat format) {
    switch (format) {
        case AV_PIX_FMT_BGR24:
            return CV_8UC3;
        case AV_PIX_FMT_BGRA:
            return CV_8UC4;
        case AV_PIX_FMT_BGR48LE:
            return CV_16UC3;
        default:
            return CV_16UC4;  // AV_PIX_FMT_BGRA64LE
    }
}

bool IsPictureFormat(AVPixelFormat format) {
    return format == AV_PIX_FMT_BGR24 || format == AV_PIX_FMT_BGRA ||
           format == AV_PIX_FMT_BGR48LE || format == AV_PIX_FMT_BGRA64LE;
}

bool IsRgbFormat(int format) { return (Descriptor(format).flags & AV_PIX_FMT_FLAG_RGB) != 0; }

bool IsFullRangeYuvFormat(int format) {
    return std::strncmp(Descriptor(format).name, "yuvj", 4) == 0;
}

// swscale's colour matrix and ranges from the frame's format to `to`. The
// matrix is the YUV side's: the frame's own, or for RGB made YUV the
// BT.601 the output is tagged with (an RGB frame's colour space, "RGB", is
// no matrix: swscale would read it as BT.709). YUV made from RGB is limited
// range unless its format is a full-range one; YUV to YUV keeps its range.
void SetColourDetails(SwsContext* scaler, const AVFrame& from, AVPixelFormat to) {
    const bool rgbToYuv = IsRgbFormat(from.format) && !IsRgbFormat(to);
    int colourspace = from.colorspace;
    if (rgbToYuv) {
        colourspace = SWS_CS_ITU601;
    } else if (colourspace == AVCOL_SPC_UNSPECIFIED || colourspace == AVCOL_SPC_RGB) {
        colourspace = SWS_CS_DEFAULT;
    }
    const int* coefficients = sws_getCoefficients(colourspace);
    const auto fullRange = [&](int format, bool tagged) {
        return IsRgbFormat(format) || IsGrey(Descriptor(format)) || IsFullRangeYuvFormat(format) ||
               tagged;
    };
    const bool taggedFull = from.color_range == AVCOL_RANGE_JPEG;
    sws_setColorspaceDetails(scaler, coefficients, fullRange(from.format, taggedFull) ? 1 : 0,
                             coefficients, fullRange(to, taggedFull && !rgbToYuv) ? 1 : 0, 0,
                             1 << 16, 1 << 16);
}

}  // namespace

bool HasDirectLumaPlane(AVPixelFormat format) {
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    if (descriptor == nullptr) {
        return false;
    }
    constexpr uint64_t kExcluded = AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_PAL |
                                   AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL |
                                   AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_FLOAT |
                                   AV_PIX_FMT_FLAG_BAYER;
    const AVComponentDescriptor& luma = descriptor->comp[0];
    // The step test turns away packed layouts: yuyv422 has 8-bit luma but a step of 2 where 1 is
    // needed. The shift test turns away P010, whose 10 bits sit in the upper part of the word.
    if ((descriptor->flags & kExcluded) != 0 || luma.plane != 0 || luma.shift != 0 ||
        luma.offset != 0 || luma.depth < 8 || luma.depth > 16 ||
        luma.step != (luma.depth > 8 ? 2 : 1) || descriptor->nb_components == 2) {
        return false;
    }
    // A component sharing plane 0 with the luma would be lost in the result, because
    // CopyOtherPlanes starts at plane 1.
    for (int component = 1; component < descriptor->nb_components; ++component) {
        if (descriptor->comp[component].plane == 0) {
            return false;
        }
    }
    return true;
}

AVPixelFormat WorkingFormat(AVPixelFormat decoded, bool chroma) {
    const AVPixFmtDescriptor& descriptor = Descriptor(decoded);
    const bool colour = !IsGrey(descriptor);
    if (HasDirectLumaPlane(decoded) && !(chroma && colour)) {
        return decoded;
    }
    const bool alpha = HasAlpha(descriptor);
    if ((descriptor.flags & AV_PIX_FMT_FLAG_RGB) != 0 || (chroma && colour)) {
        const bool wide = descriptor.comp[0].depth > 8;
        return wide ? (alpha ? AV_PIX_FMT_BGRA64LE : AV_PIX_FMT_BGR48LE)
                    : (alpha ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24);
    }
    return avcodec_find_best_pix_fmt_of_list(kDirectFormats, decoded, alpha ? 1 : 0, nullptr);
}

void TagColourConversion(AVCodecContext& encoder, AVPixelFormat decoded, AVPixelFormat encoded) {
    if (IsRgbFormat(decoded) && !IsRgbFormat(encoded)) {
        encoder.colorspace = AVCOL_SPC_BT470BG;
        encoder.color_range = IsFullRangeYuvFormat(encoded) ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    } else if (!IsRgbFormat(decoded) && IsRgbFormat(encoded)) {
        encoder.colorspace = AVCOL_SPC_RGB;
        encoder.color_range = AVCOL_RANGE_JPEG;
    }
}

VideoFrameFilter::VideoFrameFilter(const filter::AdapterSettings& settings, AVPixelFormat working,
                                   AVPixelFormat encoded)
    : settings_(settings), working_(working), encoded_(encoded) {
    if (IsPictureFormat(working)) {
        pictureFilter_.emplace(settings, filter::ThreadUse::kCallerOnly);
    }
}

FramePtr VideoFrameFilter::Convert(const AVFrame& frame, AVPixelFormat format, ScalerPtr& scaler) {
    // sws_getCachedContext takes over the old context: it returns it when the parameters still
    // match, or frees it and makes a new one. The pointer therefore has to leave `scaler` first,
    // or reset would free it a second time. Source and destination sizes are equal, so only the
    // format changes.
    SwsContext* context = sws_getCachedContext(
        scaler.release(), frame.width, frame.height, static_cast<AVPixelFormat>(frame.format),
        frame.width, frame.height, format, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT,
        nullptr, nullptr, nullptr);
    scaler.reset(context);
    if (context == nullptr) {
        throw ToolError(ExitStatus::kFailure, "cannot convert " + PixelFormatName(frame.format) +
                                                  " to " + PixelFormatName(format));
    }
    // Set for each frame, not just for a new context, since matrix and range may change between
    // frames while the cached context stays the same.
    SetColourDetails(context, frame, format);
    FramePtr converted = NewFrameLike(frame, format);
    sws_scale(context, frame.data, frame.linesize, 0, frame.height, converted->data,
              converted->linesize);
    return converted;
}

// The decoded luma plane through the filter into the result's, the samples
// mapped as the core reads and writes its rows; with a luma correction the
// rows are corrected as they are read.
template <typename Sample>
void VideoFrameFilter::FilterLumaRows(const AVFrame& frame, AVFrame& result) {
    colour::LumaPlaneRows<Sample> plane({frame.data[0], frame.linesize[0]},
                                        {result.data[0], result.linesize[0]}, frame.width,
                                        frame.height, tables_);
    if (!correction_) {
        FilterRows(instance_, plane, plane, settings_);
        return;
    }
    FilterRows(instance_, correction_->Corrected(plane, LumaPlaneOf(frame), frame), plane,
               settings_);
}

FramePtr VideoFrameFilter::FilterLumaPlane(const AVFrame& frame) {
    const colour::LumaPlane plane = LumaPlaneOf(frame);
    tables_.Prepare(plane);
    FramePtr result = NewFrameLike(frame, static_cast<AVPixelFormat>(frame.format));
    plane.bits > 8 ? FilterLumaRows<uint16_t>(frame, *result)
                   : FilterLumaRows<uint8_t>(frame, *result);
    // The colour goes where the filter would put the host's colour samples:
    // kept in the filtered picture when switched on, cleared otherwise.
    const bool neutral = !filter::OutputKeepsColour(settings_.mode);
    const bool filterColour = !neutral && settings_.chroma &&
                              settings_.mode.band != filter::BandUse::kNone &&
                              Descriptor(frame.format).nb_components >= 3;
    CopyOtherPlanes(frame, *result, !neutral && !filterColour);
    if (neutral) {
        NeutralChroma(*result);
    } else if (filterColour) {
        FilterColourPlanes(frame, *result);
    }
    return result;
}

// The colour planes at their own size (half the luma's, or less, where
// they are subsampled) through the same bands in cycles, as host pixels'
// colour samples: never stretched, as the core treats colour. The core
// reads them into host pixels of its own, which the colour passes write a
// plane at a time, and stores the rows once they are done.
void VideoFrameFilter::FilterColourPlanes(const AVFrame& frame, AVFrame& result) {
    ClearChromaPlanes(result);
    ColourPlaneRows planes(frame, result);
    FilterRows(colourInstance_, planes, planes,
               filter::InCycles(settings_, frame.width, frame.height));
}

// A header over the frame's packed samples, no copy.
cv::Mat VideoFrameFilter::PictureOf(const AVFrame& frame) const {
    // The header borrows the frame's memory, so it must not outlive the frame, and writing through
    // it changes the frame.
    return cv::Mat(frame.height, frame.width, CvTypeOf(working_), frame.data[0],
                   static_cast<std::size_t>(frame.linesize[0]));
}

// Straight from the decoded frame into the result's samples.
FramePtr VideoFrameFilter::FilterAsPicture(const AVFrame& frame) {
    FramePtr result = NewFrameLike(frame, working_);
    cv::Mat filtered = PictureOf(*result);
    pictureFilter_->FilterInto(PictureOf(frame), filtered);
    return result;
}

// The returned reference may point into `converted`, so the caller has to keep that pointer alive
// as long as it uses the frame.
const AVFrame& VideoFrameFilter::InWorkingFormat(const AVFrame& decoded, FramePtr& converted) {
    if (decoded.format == working_) {
        return decoded;
    }
    converted = Convert(decoded, working_, toWorking_);
    return *converted;
}

void VideoFrameFilter::ReadRows(const AVFrame& decoded, const RowReader& read) {
    FramePtr converted;
    const AVFrame& frame = InWorkingFormat(decoded, converted);
    if (pictureFilter_) {
        ReadPictureRows(PictureOf(frame), read);
        return;
    }
    const colour::LumaPlane plane = LumaPlaneOf(frame);
    tables_.Prepare(plane);
    const colour::SampleRows<const uint8_t> in{frame.data[0], frame.linesize[0]};
    const colour::SampleRows<uint8_t> unwritten{nullptr, 0};
    if (plane.bits > 8) {
        read(colour::LumaPlaneRows<uint16_t>(in, unwritten, frame.width, frame.height, tables_));
    } else {
        read(colour::LumaPlaneRows<uint8_t>(in, unwritten, frame.width, frame.height, tables_));
    }
}

FramePtr VideoFrameFilter::Filter(const AVFrame& decoded) {
    FramePtr working;
    const AVFrame& frame = InWorkingFormat(decoded, working);
    FramePtr filtered = pictureFilter_ ? FilterAsPicture(frame) : FilterLumaPlane(frame);
    // With NV12 input and a yuv420p encoder, NV12 is filtered directly and only this one
    // conversion takes place.
    if (encoded_ != working_) {
        return Convert(*filtered, encoded_, toEncoded_);
    }
    return filtered;
}

}  // namespace fftfilter
