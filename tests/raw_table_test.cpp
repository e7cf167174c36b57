// SPDX-License-Identifier: GPL-2.0-or-later
// The description record as the 32-bit host reads it: 35 little-endian
// words at fixed byte offsets, read as raw bytes, never through the
// FilterTable type, with every pointer word followed into the DLL's memory.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame_fill.h"
#include "testkit/module_frame.h"

namespace {

// Reads the DLL's table through its exported entry point, which each access calls afresh, and
// turns words into pointers whose module and page protection Windows reports. The tests go from
// where the table lies, through its plain values, texts and arrays, to calling its two callbacks.
// Those calls need words 17 and 18 filled first, so the last test writes into the live table and
// zeroes both words before it returns.
constexpr int kWords = 35;

const unsigned char* RawTable() {
    return reinterpret_cast<const unsigned char*>(testkit::ModuleUnderTest().entryPoint()());
}

// Copying bytes assumes neither alignment nor a type; word 17, for example, is bytes 68 to 71. The
// index is not checked and must stay below kWords.
uint32_t Word(int index) {
    uint32_t word;
    std::memcpy(&word, RawTable() + 4 * index, sizeof word);
    return word;
}

// A word holds a whole pointer only in a 32-bit process.
const void* Address(uint32_t word) { return reinterpret_cast<const void*>(uintptr_t{word}); }

HMODULE ModuleHolding(const void* address) {
    HMODULE module = nullptr;
    // With these flags the second argument is an address inside a module, not a name, and no
    // reference is taken, so none must be released. An address in no module leaves the handle
    // null.
    GetModuleHandleExA(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        static_cast<LPCSTR>(address), &module);
    return module;
}

// The DLL, found from its exported function: not the test program.
HMODULE Dll() {
    return ModuleHolding(reinterpret_cast<const void*>(testkit::ModuleUnderTest().entryPoint()));
}

DWORD Protection(const void* address) {
    // Zeroed first, so a failed query reads as protection 0, neither writable nor executable.
    MEMORY_BASIC_INFORMATION info{};
    VirtualQuery(address, &info, sizeof info);
    return info.Protect;
}

bool Executable(const void* address) {
    return (Protection(address) & (PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE |
                                   PAGE_EXECUTE_WRITECOPY)) != 0;
}

std::string TextAt(uint32_t word) {
    // A fatal ASSERT needs a void function, so a mismatch is only recorded and the read still
    // follows.
    EXPECT_EQ(ModuleHolding(Address(word)), Dll()) << "text outside the DLL";
    return std::string(static_cast<const char*>(Address(word)));
}

// Word `index` points to `count` words: text pointers or int32 values.
std::vector<uint32_t> ArrayAt(int index, int count) {
    const void* array = Address(Word(index));
    EXPECT_EQ(ModuleHolding(array), Dll()) << "array of word " << index << " outside the DLL";
    std::vector<uint32_t> words(count);
    std::memcpy(words.data(), array, 4 * count);
    return words;
}

TEST(RawTable, LiesInTheDllsWritableData) {
    // Must come first: with a null handle, the comparisons below would also hold for addresses in
    // no module.
    ASSERT_NE(Dll(), nullptr);
    EXPECT_NE(Dll(), GetModuleHandleA(nullptr));
    EXPECT_EQ(ModuleHolding(RawTable()), Dll());
    // The table's last byte, at offset 139.
    EXPECT_EQ(ModuleHolding(RawTable() + 4 * kWords - 1), Dll());
    // The host stores words 17 and 18.
    const DWORD protection = Protection(RawTable());
    // Writable image data is copy-on-write until the first write to its page, then plain
    // read-write.
    EXPECT_TRUE(protection == PAGE_READWRITE || protection == PAGE_WRITECOPY) << protection;
}

TEST(RawTable, ValueWordsAtTheirOffsets) {
    EXPECT_EQ(Word(0), 0x00040000u);
    EXPECT_EQ(Word(4), 4u);
    EXPECT_EQ(Word(9), 4u);
    // Words 17 and 18 are left out because the host stores them; the other words missing here are
    // pointers, tested below.
    for (int index : {1, 2, 13, 15, 16, 19, 20, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34})
        EXPECT_EQ(Word(index), 0u) << "word " << index;
}

TEST(RawTable, TextWordsPointToCodePage932Bytes) {
    EXPECT_EQ(TextAt(Word(3)), "FFT");
    // The literal is split before FFT because a hex escape takes every hex digit that follows, and
    // F is one.
    EXPECT_EQ(TextAt(Word(21)),
              "\x82\xE0\x82\xC1\x82\xC6"
              "FFT"
              "\x82\xB7\x82\xE9\x81\x49");
    const std::vector<uint32_t> ranges = ArrayAt(5, 4);
    const char* const rangeNames[] = {"x", "y", "width", "heigth"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(TextAt(ranges[i]), rangeNames[i]);
    const std::vector<uint32_t> switches = ArrayAt(10, 4);
    const char* const switchNames[] = {"\x83\x58\x83\x79\x83\x4E\x83\x67\x83\x8B\x95\x5C\x8E\xA6",
                                       "LowPass", "HighPass", "\x90\x46\x82\xCC\x95\x5C\x8E\xA6"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(TextAt(switches[i]), switchNames[i]);
}

TEST(RawTable, SettingArraysAtTheirOffsets) {
    EXPECT_EQ(ArrayAt(6, 4), (std::vector<uint32_t>{50, 50, 50, 50}));
    EXPECT_EQ(ArrayAt(7, 4), (std::vector<uint32_t>{0, 0, 0, 0}));
    EXPECT_EQ(ArrayAt(8, 4), (std::vector<uint32_t>{720, 480, 360, 240}));
    EXPECT_EQ(ArrayAt(11, 4), (std::vector<uint32_t>{0, 0, 0, 1}));
}

// The host calls words 12 and 14 and fills words 17 and 18 by offset.
TEST(RawTable, CallbackWordsAreCodeInTheDll) {
    for (int index : {12, 14}) {
        // Data lies in the DLL too, so the address must also be on an executable page.
        EXPECT_EQ(ModuleHolding(Address(Word(index))), Dll()) << "word " << index;
        EXPECT_TRUE(Executable(Address(Word(index)))) << "word " << index;
    }
    int32_t ranges[4] = {50, 50, 50, 50};
    int32_t switches[4] = {0, 0, 0, 1};
    unsigned char* table =
        reinterpret_cast<unsigned char*>(testkit::ModuleUnderTest().entryPoint()());
    const uint32_t rangesWord = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ranges));
    const uint32_t switchesWord = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(switches));
    // 68 is 4 * 17 and 72 is 4 * 18.
    std::memcpy(table + 68, &rangesWord, 4);
    std::memcpy(table + 72, &switchesWord, 4);

    testkit::ModuleFrame frame(4, 4, 4);
    frame.source(1, 2).luma = 7;
    FrameInfo& record = frame.FreshRecord();
    const auto processFrame = reinterpret_cast<ProcessFrameCallback>(Word(12));
    const auto shutdown = reinterpret_cast<ShutdownCallback>(Word(14));
    EXPECT_EQ(processFrame(reinterpret_cast<FilterTable*>(table), &record), 1);
    EXPECT_EQ(frame.target(1, 2).luma, 7);  // a 4 x 4 frame comes back exactly
    EXPECT_EQ(shutdown(), 1);
    // The arrays end with this test but the table lives on, so its pointers to them must go. The
    // checks above are EXPECTs, so a failed one still reaches this line.
    std::memset(table + 68, 0, 8);
}

}  // namespace
