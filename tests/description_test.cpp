// SPDX-License-Identifier: GPL-2.0-or-later
// The description record as the host reads it.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame_fill.h"
#include "testkit/module_frame.h"

namespace {

using testkit::Table;

// Copies up to the terminating zero, so that EXPECT_EQ compares the characters and not the
// pointers; text must not be null.
std::string Bytes(const char* text) { return std::string(text); }

TEST(DescriptionRecord, EveryCallReturnsTheSameTable) {
    FilterTable* first = testkit::ModuleUnderTest().entryPoint()();
    // Stops here on null, since two null results would pass the equality check below.
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(testkit::ModuleUnderTest().entryPoint()(), first);
    // A second FilterModule on the same path must hand out the same address: the table belongs to
    // the module, not to the object that loaded it.
    testkit::FilterModule loadedAgain(testkit::ModulePath());
    EXPECT_EQ(loadedAgain.entryPoint()(), first);
}

TEST(DescriptionRecord, FieldsHoldTheFilterDescription) {
    const FilterTable& table = Table();
    EXPECT_EQ(table.flags, 0x00040000u);
    EXPECT_EQ(Bytes(table.name), "FFT");
    // The counts are asserted because the loops below index four entries of each array.
    ASSERT_EQ(table.rangeCount, 4);
    ASSERT_EQ(table.switchCount, 4);
    const std::vector<std::string> rangeNames = {"x", "y", "width", "heigth"};
    const int32_t defaults[4] = {50, 50, 50, 50};
    const int32_t maximums[4] = {720, 480, 360, 240};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Bytes(table.rangeNames[i]), rangeNames[i]);
        EXPECT_EQ(table.rangeDefaults[i], defaults[i]);
        EXPECT_EQ(table.rangeMinimums[i], 0);
        EXPECT_EQ(table.rangeMaximums[i], maximums[i]);
    }
    // Names 0 and 3 are not ASCII; the next test checks them byte by byte.
    EXPECT_EQ(Bytes(table.switchNames[1]), "LowPass");
    EXPECT_EQ(Bytes(table.switchNames[2]), "HighPass");
    const int32_t switchDefaults[4] = {0, 0, 0, 1};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(table.switchDefaults[i], switchDefaults[i]);
    EXPECT_NE(table.processFrame, nullptr);
    EXPECT_NE(table.shutdown, nullptr);
}

// Raw code page 932: the second byte of 表 is 0x5C, a backslash, and must
// stand unescaped; "FFT" inside the information text must not merge into
// the hex bytes before it.
TEST(DescriptionRecord, JapaneseTextsAreCodePage932Bytes) {
    const FilterTable& table = Table();
    // Each byte is its own hex escape, ended by the next backslash, so 0x5C cannot begin an escape
    // of its own.
    EXPECT_EQ(Bytes(table.switchNames[0]),
              "\x83\x58\x83\x79\x83\x4E\x83\x67\x83\x8B\x95\x5C\x8E\xA6");
    EXPECT_EQ(Bytes(table.switchNames[3]), "\x90\x46\x82\xCC\x95\x5C\x8E\xA6");
    // The closing 0x00 counts in sizeof, so the comparison of 16 bytes also proves that the text
    // ends there.
    const unsigned char information[] = {0x82, 0xE0, 0x82, 0xC1, 0x82, 0xC6, 0x46, 0x46,
                                         0x54, 0x82, 0xB7, 0x82, 0xE9, 0x81, 0x49, 0x00};
    EXPECT_EQ(std::memcmp(table.information, information, sizeof information), 0);
}

// The words the host owns stay 0, and the module writes no word of the
// table, not even while it filters.
TEST(DescriptionRecord, ModuleNeverWritesTheTable) {
    FilterTable& table = Table();
    // Snapshot taken before any values are attached or a frame is processed; the final comparison
    // rests on it.
    const FilterTable before = table;
    EXPECT_EQ(before.hostWord1, 0u);
    EXPECT_EQ(before.hostWord2, 0u);
    EXPECT_EQ(before.hostWord13, 0u);
    EXPECT_EQ(before.hostWord15, 0u);
    EXPECT_EQ(before.hostWord16, 0u);
    EXPECT_EQ(before.hostWord19, 0u);
    EXPECT_EQ(before.hostWord20, 0u);
    for (uint32_t word : before.hostWords22to34) EXPECT_EQ(word, 0u);

    // Runs once with the spectrum display off and once with it on, both times with HighPass set.
    for (int32_t spectrum = 0; spectrum < 2; ++spectrum) {
        testkit::AttachedValues values;
        values.switches[SWITCH_SPECTRUM] = spectrum;
        values.switches[SWITCH_HIGHPASS] = 1;
        testkit::ModuleFrame frame(5, 3, 6);
        ASSERT_EQ(frame.Process(table), 1);
        // The attached values must survive the call as well: the switch set above, and a range
        // still at its default.
        EXPECT_EQ(values.switches[SWITCH_HIGHPASS], 1);
        EXPECT_EQ(values.ranges[RANGE_X], 50);
    }
    FilterTable after = table;
    // The two value pointers may change when values are attached, so they are set back to the
    // snapshot's; every other byte must match by itself.
    after.rangeValues = before.rangeValues;
    after.switchValues = before.switchValues;
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    table.shutdown();
}

}  // namespace
