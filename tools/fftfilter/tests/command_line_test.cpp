// The options come from the module's description record: the real
// module's names, defaults and slider ranges, and a stub module's others.
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tool_runner.h"

namespace {

using tool_test::RunTool;
using testing::HasSubstr;
using testing::Not;

const std::string kStub = "FFT_MODULE=" STUB_MODULE_PATH;

TEST(CommandLine, HelpShowsTheModulesSettings) {
    const tool_test::ToolRun run = RunTool({"--help"});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* expected :
         {"-x INT32", "\"x\": column", "(default 50, host slider 0..720)", "--width INT32",
          "(default 50, host slider 0..360)", "--heigth,--height INT32",
          "\"heigth\": half-height of the band (default 50, host slider 0..240)",
          "--spectrum,--no-spectrum", "\"スペクトル表示\"", "\"LowPass\"", "\"HighPass\"",
          "--colour,--no-colour", "\"色の表示\": keep the colour (off: grey) (default on)",
          "FFT: もっとFFTする！"}) {
        EXPECT_THAT(run.out, HasSubstr(expected));
    }
}

TEST(CommandLine, ListPrintsTheDescriptionRecord) {
    const tool_test::ToolRun run = RunTool({"--list"});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* expected :
         {"name:        FFT\n", "information: もっとFFTする！\n", "flags:       0x00040000\n",
          "range  3  heigth   default   50  slider 0..240", "switch 0  スペクトル表示  default off",
          "switch 3  色の表示  default on"}) {
        EXPECT_THAT(run.out, HasSubstr(expected));
    }
}

TEST(CommandLine, AnotherModuleGivesOtherOptions) {
    const tool_test::ToolRun help = RunTool({"--help"}, {kStub});
    ASSERT_EQ(help.status, 0) << help.err;
    for (const char* expected :
         {"-u INT32", "\"u\": column", "(default 1, host slider -5..5)", "-v INT32",
          "(default -2, host slider -6..6)", "--spread INT32", "--rise INT32",
          "\"表示\": show the log-magnitude spectrum instead of the picture (default on)",
          "\"色\": keep the colour (off: grey) (default off)", "Stub: テスト"}) {
        EXPECT_THAT(help.out, HasSubstr(expected));
    }
    EXPECT_THAT(help.out, Not(HasSubstr("--heigth")));
    EXPECT_THAT(help.out, Not(HasSubstr("-x ")));

    tool_test::ScratchFolder folder;
    EXPECT_EQ(RunTool({folder / "in.png", folder / "out.png", "-x", "1"}, {kStub}).status, 2);
}

}  // namespace
