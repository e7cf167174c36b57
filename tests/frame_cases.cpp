// SPDX-License-Identifier: GPL-2.0-or-later
#include "frame_cases.h"
#include "testkit/module_frame.h"

#include <fstream>
#include <stdexcept>

#include "frame_fill.h"
#include "testkit/host_frame.h"

namespace tests::frame_cases {
namespace {

// Carries frame cases and their results through binary files, and runs a single case through the
// module. Writer and Reader hold the byte format; the public functions add a leading magic number,
// a record count and the fields of each record. Nothing in a file names its fields, so the writing
// and reading function of a pair have to go through them in the same order. Unusable files and
// failed writes end in std::runtime_error.
constexpr int32_t kCasesMagic = 0x43544646;    // "FFTC"
constexpr int32_t kResultsMagic = 0x52544646;  // "FFTR"
// Far more than any case here: a corrupt count fails instead of allocating.
constexpr int32_t kMostPixels = 1 << 24;

class Writer {
public:
    explicit Writer(const std::string& path) : out_(path, std::ios::binary) {
        if (!out_) throw std::runtime_error(path + ": cannot create");
    }
    // Shifts out the low byte first, so the file does not depend on the machine's byte order:
    // kCasesMagic is written as 46 46 54 43, which reads FFTC.
    void Int32(int32_t value) {
        const auto bits = static_cast<uint32_t>(value);
        const char bytes[4] = {char(bits), char(bits >> 8), char(bits >> 16), char(bits >> 24)};
        out_.write(bytes, 4);
    }
    // The count goes first so that Reader::Pixels can size its vector. Six bytes per pixel follow,
    // sample by sample, independent of the struct's layout in memory.
    void Pixels(const std::vector<YcPixel>& pixels) {
        Int32(static_cast<int32_t>(pixels.size()));
        for (const YcPixel& pixel : pixels) {
            for (int16_t sample : {pixel.luma, pixel.chroma1, pixel.chroma2}) {
                const auto bits = static_cast<uint16_t>(sample);
                const char bytes[2] = {char(bits), char(bits >> 8)};
                out_.write(bytes, 2);
            }
        }
    }
    // Closing flushes what is still buffered, so a full disk may show only here; errors of earlier
    // writes also stay set in the stream. Without this call the destructor would close the file
    // and drop the error.
    void Finish(const std::string& path) {
        out_.close();
        if (!out_) throw std::runtime_error(path + ": write failed");
    }

private:
    std::ofstream out_;
};

class Reader {
public:
    explicit Reader(const std::string& path) : path_(path), in_(path, std::ios::binary) {
        if (!in_) throw std::runtime_error(path + ": cannot open");
    }
    int32_t Int32() {
        // Unsigned, so that a byte of 0x80 or more widens to a positive number and leaves the
        // higher bits clear.
        unsigned char bytes[4];
        Read(bytes, 4);
        return static_cast<int32_t>(uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 |
                                    uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24);
    }
    // Checks the count before a caller sizes a vector by it: a negative one cast to std::size_t
    // would become enormous. A count equal to most is accepted.
    int32_t Count(int32_t most) {
        const int32_t count = Int32();
        if (count < 0 || count > most) throw std::runtime_error(path_ + ": bad count");
        return count;
    }
    std::vector<YcPixel> Pixels() {
        std::vector<YcPixel> pixels(static_cast<std::size_t>(Count(kMostPixels)));
        for (YcPixel& pixel : pixels) {
            for (int16_t* sample : {&pixel.luma, &pixel.chroma1, &pixel.chroma2}) {
                unsigned char bytes[2];
                Read(bytes, 2);
                *sample = static_cast<int16_t>(uint16_t(bytes[0] | bytes[1] << 8));
            }
        }
        return pixels;
    }
    void Magic(int32_t expected) {
        if (Int32() != expected) throw std::runtime_error(path_ + ": not a file of this kind");
    }

private:
    void Read(unsigned char* bytes, std::streamsize count) {
        if (!in_.read(reinterpret_cast<char*>(bytes), count))
            throw std::runtime_error(path_ + ": file ends early");
    }
    std::string path_;
    std::ifstream in_;
};

}  // namespace

FrameResult Run(const FrameCase& frameCase) {
    testkit::ModuleFrame frame(frameCase.width, frameCase.height, frameCase.pitch);
    // The assignments below replace whole buffers, so a vector of another length would no longer
    // fit the geometry given to the module. A 4 x 3 case with pitch 5 needs 15 pixels in each.
    if (frameCase.source.size() != frame.sourceBuffer().size() ||
        frameCase.target.size() != frame.targetBuffer().size()) {
        throw std::runtime_error("frame case: buffers do not match the geometry");
    }
    frame.sourceBuffer() = frameCase.source;
    frame.targetBuffer() = frameCase.target;
    testkit::AttachedValues values(frameCase.settings);
    FrameResult result;
    // A refused frame does not throw: its return value is recorded and the target copied all the
    // same, so refusals can be compared too.
    result.returned = frame.Process(testkit::Table());
    result.target = frame.targetBuffer();
    return result;
}

void WriteCases(const std::string& path, const std::vector<FrameCase>& cases) {
    Writer out(path);
    out.Int32(kCasesMagic);
    out.Int32(static_cast<int32_t>(cases.size()));
    for (const FrameCase& c : cases) {
        // Eleven 32-bit values, then the two buffers. A 4 x 4 case with pitch 4 takes 44 + 2 * (4
        // + 16 * 6) = 244 bytes.
        const testkit::CaseSettings& s = c.settings;
        for (int32_t value : {s.x, s.y, s.width, s.heigth, int32_t{s.spectrum}, int32_t{s.lowPass},
                              int32_t{s.highPass}, int32_t{s.colour}, c.width, c.height, c.pitch})
            out.Int32(value);
        out.Pixels(c.source);
        out.Pixels(c.target);
    }
    out.Finish(path);
}

std::vector<FrameCase> ReadCases(const std::string& path) {
    Reader in(path);
    in.Magic(kCasesMagic);
    std::vector<FrameCase> cases(static_cast<std::size_t>(in.Count(1 << 16)));
    for (FrameCase& c : cases) {
        testkit::CaseSettings& s = c.settings;
        for (int32_t* value : {&s.x, &s.y, &s.width, &s.heigth}) *value = in.Int32();
        // Any nonzero value reads as true.
        for (bool* value : {&s.spectrum, &s.lowPass, &s.highPass, &s.colour})
            *value = in.Int32() != 0;
        c.width = in.Int32();
        c.height = in.Int32();
        c.pitch = in.Int32();
        // The buffer lengths are not compared with the geometry here; Run does that.
        c.source = in.Pixels();
        c.target = in.Pixels();
    }
    return cases;
}

void WriteResults(const std::string& path, const std::vector<FrameResult>& results) {
    Writer out(path);
    out.Int32(kResultsMagic);
    out.Int32(static_cast<int32_t>(results.size()));
    for (const FrameResult& result : results) {
        out.Int32(result.returned);
        out.Pixels(result.target);
    }
    out.Finish(path);
}

std::vector<FrameResult> ReadResults(const std::string& path) {
    Reader in(path);
    in.Magic(kResultsMagic);
    // The same limit as in ReadCases, so one result for each case of a readable file fits.
    std::vector<FrameResult> results(static_cast<std::size_t>(in.Count(1 << 16)));
    for (FrameResult& result : results) {
        result.returned = in.Int32();
        result.target = in.Pixels();
    }
    return results;
}

}  // namespace tests::frame_cases
