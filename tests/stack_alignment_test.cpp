// SPDX-License-Identifier: GPL-2.0-or-later
// A host built by another compiler may call with the stack aligned to 4
// bytes only. Every entry point is called here with the stack 4, 8 and 12
// bytes off 16-byte alignment and must give what an aligned call gives, at
// a frame size where FFTW runs its SIMD codelets.
#if defined(__i386__)

#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "frame_fill.h"
#include "testkit/module_frame.h"

extern "C" {
// Calls the cdecl function with two stack arguments and the stack pointer
// `shift` bytes below a 16-byte boundary at the call instruction.
uint32_t CallWithStackShift(const void* function, uint32_t shift, const void* first,
                            const void* second);
// Returns the stack pointer its caller had at the call instruction.
uint32_t StackPointerAtCall(void);
}

asm(R"(
    .text
    .globl _CallWithStackShift
_CallWithStackShift:
    pushl %ebp
    movl  %esp, %ebp
    movl  8(%ebp), %eax
    andl  $-16, %esp
    subl  12(%ebp), %esp
    subl  $16, %esp
    movl  16(%ebp), %ecx
    movl  %ecx, (%esp)
    movl  20(%ebp), %ecx
    movl  %ecx, 4(%esp)
    call  *%eax
    movl  %ebp, %esp
    popl  %ebp
    ret

    .globl _StackPointerAtCall
_StackPointerAtCall:
    leal  4(%esp), %eax
    ret
)");

namespace {

using testkit::Table;

constexpr uint32_t kShifts[] = {4, 8, 12};
constexpr int32_t kWidth = 64, kHeight = 64, kPitch = 67;

const void* Code(auto function) { return reinterpret_cast<const void*>(function); }

TEST(StackShiftThunk, MisalignsByTheShift) {
    for (uint32_t shift : {0u, 4u, 8u, 12u}) {
        const uint32_t stack =
            CallWithStackShift(Code(StackPointerAtCall), shift, nullptr, nullptr);
        EXPECT_EQ((stack + shift) % 16, 0u) << "shift " << shift;
    }
}

// The whole target buffer after one ProcessFrame call through the thunk.
std::vector<YcPixel> ProcessShifted(const std::vector<int32_t>& luma, uint32_t shift) {
    testkit::ModuleFrame frame(kWidth, kHeight, kPitch);
    tests::FillFrame(frame, luma);
    FrameInfo& record = frame.FreshRecord();
    EXPECT_EQ(CallWithStackShift(Code(Table().processFrame), shift, &Table(), &record), 1u);
    EXPECT_EQ(record.sourcePixels, frame.targetBuffer().data());
    return frame.targetBuffer();
}

class MisalignedStack : public testing::TestWithParam<int> {};

// Every switch combination: spectrum, LowPass, HighPass, colour.
TEST_P(MisalignedStack, ProcessFrameGivesTheAlignedResult) {
    testkit::AttachedValues values(
        testkit::WithSwitches(testkit::CaseSettings{20, 10, 9, 6}, GetParam()));
    std::mt19937 random(static_cast<unsigned>(GetParam()));
    const std::vector<int32_t> luma = tests::RandomLuma(kWidth, kHeight, random);

    const std::vector<YcPixel> aligned = ProcessShifted(luma, 0);
    for (uint32_t shift : kShifts) {
        EXPECT_TRUE(ProcessShifted(luma, shift) == aligned) << "shift " << shift;
        // A shutdown in between makes the next frame allocate and plan afresh.
        EXPECT_EQ(CallWithStackShift(Code(Table().shutdown), shift, nullptr, nullptr), 1u);
        EXPECT_TRUE(ProcessShifted(luma, shift) == aligned) << "shift " << shift;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryMode, MisalignedStack, testing::Range(0, 16));

TEST(MisalignedStack, GetFilterTableReturnsTheTable) {
    for (uint32_t shift : kShifts) {
        const uint32_t table = CallWithStackShift(Code(testkit::ModuleUnderTest().entryPoint()),
                                                  shift, nullptr, nullptr);
        EXPECT_EQ(table, reinterpret_cast<uintptr_t>(&Table())) << "shift " << shift;
    }
}

}  // namespace

#endif
