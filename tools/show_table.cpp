// Loads the module as a host does, prints its description record and runs
// one generated frame through it.
#include <cstdio>
#include <exception>
#include <string>

#include "hostkit/cp932.h"
#include "hostkit/filter_module.h"
#include "hostkit/host_frame.h"

namespace {

// Prints what a filter module says about itself and then shows its effect on a small test picture.
// The table's CP932 names are converted to UTF-8 for output, after which the settings are attached
// to the table, a generated frame is processed, and its luma is printed before and after. The exit
// status is 0 only when processing returns 1; an exception is reported on stderr and gives 1.
void PrintTable(const FilterTable& table) {
    std::printf("name:        %s\n", hostkit::Cp932ToUtf8(table.name).c_str());
    std::printf("information: %s\n", hostkit::Cp932ToUtf8(table.information).c_str());
    std::printf("flags:       0x%08X\n", static_cast<unsigned>(table.flags));
    for (int i = 0; i < table.rangeCount; ++i) {
        std::printf("range  %d  %-8s default %4d  from %d to %d\n", i,
                    hostkit::Cp932ToUtf8(table.rangeNames[i]).c_str(),
                    static_cast<int>(table.rangeDefaults[i]), static_cast<int>(table.rangeMinimums[i]),
                    static_cast<int>(table.rangeMaximums[i]));
    }
    for (int i = 0; i < table.switchCount; ++i) {
        std::printf("switch %d  %s  default %s\n", i,
                    hostkit::Cp932ToUtf8(table.switchNames[i]).c_str(),
                    table.switchDefaults[i] != 0 ? "on" : "off");
    }
}

// A bright square on a dark ground, 16 x 8, with padding columns.
void FillSquare(hostkit::HostFrame& frame) {
    for (int32_t row = 0; row < frame.height(); ++row) {
        for (int32_t column = 0; column < frame.width(); ++column) {
            // Rows 2 to 5 and columns 4 to 11, a centred block of 8 x 4 pixels.
            const bool inside = row >= 2 && row < 6 && column >= 4 && column < 12;
            frame.source(row, column).luma = inside ? 4096 : 512;
        }
    }
}

// `result` selects the frame's target instead of its source. Padding columns are not printed,
// since the loop stops at width().
void PrintLuma(const char* title, hostkit::HostFrame& frame, bool result) {
    std::printf("\n%s\n", title);
    for (int32_t row = 0; row < frame.height(); ++row) {
        for (int32_t column = 0; column < frame.width(); ++column) {
            std::printf("%5d", result ? frame.target(row, column).luma : frame.source(row, column).luma);
        }
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // The first argument replaces the built-in module path. The module stays in scope for as
        // long as its table is used.
        hostkit::FilterModule module(argc > 1 ? argv[1] : FFT_MODULE_PATH);
        FilterTable& table = *module.table();
        PrintTable(table);

        // Starts from the module's own defaults, so whatever is not overridden below keeps the
        // value printed above.
        hostkit::HostSettings settings = hostkit::HostSettings::Defaults(table);
        settings.ranges[RANGE_X] = 0;
        settings.ranges[RANGE_Y] = 0;
        settings.ranges[RANGE_WIDTH] = 2;
        settings.ranges[RANGE_HEIGTH] = 2;
        settings.switches[SWITCH_LOWPASS] = 1;
        // Has to come before Process, which is handed only the table.
        settings.Attach(table);

        // 16 visible pixels in rows of 20, which leaves four padding columns.
        hostkit::HostFrame frame(16, 8, 20);
        FillSquare(frame);
        PrintLuma("frame luma:", frame, false);
        const int32_t result = frame.Process(table);
        PrintLuma("LowPass, band x 0 y 0 width 2 heigth 2 (the lowest frequencies removed):", frame,
                  true);
        std::printf("\nProcessFrame returned %d\n", static_cast<int>(result));
        table.shutdown();
        return result == 1 ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "fft_show_table: %s\n", error.what());
        return 1;
    }
}
