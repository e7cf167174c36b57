// SPDX-License-Identifier: GPL-2.0-or-later
// The option a mistyped one is taken for: named while the word lies at
// most a third of its own length (rounded down) of edits from it, and not
// one edit further. Distances worked out by hand (a swap of two letters is
// two edits).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/filter_api.h"
#include "tools/fftfilter/command_line.h"
#include "tools/fftfilter/tool_error.h"

namespace {

// The message for in.png out.png and the word, or "" when it is taken.
std::string Refusal(const std::string& word) {
    const char* const argv[] = {"fftfilter", "in.png", "out.png", word.c_str()};
    try {
        fftfilter::ParseCommandLine(*GetFilterTable(), 4, argv);
    } catch (const fftfilter::ToolError& error) {
        EXPECT_EQ(error.status(), fftfilter::ExitStatus::kUsage) << word;
        return error.what();
    }
    return "";
}

struct HintCase {
    const char* typed;
    const char* meant;  // null: too far from every option for a hint
};

TEST(OptionHint, AtTheDistanceLimitAndOnePast) {
    const HintCase cases[] = {
        // At the limit: 10 letters and 3 edits, 9 and 3, 8 and 2, 6 and 2,
        // 5 and 1, 3 and 1, and 12 and 4 (the typed word's length counts).
        {"--trhesold", "--threshold"},
        {"--sepctrm", "--spectrum"},
        {"--hgihpas", "--highpass"},
        {"--mirorr", "--mirror"},
        {"--hieght=5", "--height"},
        {"--colr", "--colour"},
        {"--bnad", "--band"},
        {"--jbs", "--jobs"},
        {"--x", "-x"},
        {"--colourxyzw", "--colour"},
        // Letters replaced count one edit each: 11 letters and 2, 5 and 1.
        {"--thxeshxld", "--threshold"},
        {"--crg", "--crf"},
        // One edit further: 10 letters and 4 edits, 9 and 4, 11 and 4, 8
        // and 3, 7 and 3, 5 and 2, 2 and 1.
        {"--tsehrold", nullptr},
        {"--sepcrtm", nullptr},
        {"--hgihpsa", nullptr},
        {"--no-mroirr", nullptr},
        {"--mriorr", nullptr},
        {"--frmase=3", nullptr},
        {"--wdiht", nullptr},
        {"--cfr", nullptr},
        {"-X", nullptr},
    };
    for (const HintCase& c : cases) {
        std::string word = c.typed;
        word = word.substr(0, word.find('='));
        const std::string expected =
            word + ": no such option" +
            (c.meant != nullptr ? std::string("; did you mean ") + c.meant + "?" : "") +
            " (see --help)";
        EXPECT_EQ(Refusal(c.typed), expected);
    }
}

}  // namespace
