#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/port_table.h"

namespace updater::cli {
namespace {

const std::string kFailure =
    "failed: Updata faile,please connect usb cable to device ! (the device left after 100 "
    "reports)";

// A table mid-run and at the end, with a long failure, fitted to terminals of every width: no
// line reaches the last column, every port keeps its one line with its port, percent and
// seconds whole, and the texts give way first.
TEST(PortTable, EveryLineFitsTheTerminalAndKeepsPortPercentAndSecondsWhole) {
    const std::vector<PortRow> rows = {
        {"1-1.1", "Write program area 0x40010000 ... please wait", 42, 17, ""},
        {"1-1.2", kFailure, 100, 0, kFailure},
        {"1-1.10", "Updata success !", 100, 0, "updated"},
        {"3-2.4.1", "Erase map area", 7, 12345, ""},
    };
    for (const std::size_t columns : {200u, 120u, 80u, 40u}) {
        SCOPED_TRACE(columns);
        const auto lines = FitPortTable(rows, columns);
        ASSERT_EQ(lines.size(), rows.size() + 1);
        EXPECT_TRUE(lines[0].starts_with("PORT ")) << lines[0];
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_LT(lines[i].size(), columns) << lines[i];
            if (i == 0)
                continue;
            const PortRow& row = rows[i - 1];
            EXPECT_TRUE(lines[i].starts_with(row.port + " ")) << lines[i];
            const std::string percent = " " + std::to_string(row.percent) + "% ";
            const auto at = lines[i].find(percent);
            ASSERT_NE(at, std::string::npos) << lines[i];
            const auto seconds = lines[i].find_first_not_of(' ', at + percent.size());
            EXPECT_EQ(lines[i].substr(seconds, lines[i].find(' ', seconds) - seconds),
                      std::to_string(row.secondsLeft) + "s")
                << lines[i];
        }
        // Wide enough, the failure is shown whole; narrower, it gives way.
        EXPECT_EQ(lines[2].ends_with("  " + kFailure), columns == 200) << lines[2];
        if (columns < 200) {
            EXPECT_TRUE(lines[2].ends_with("...")) << lines[2];
        }
    }
    // The state column is never wider than 48.
    EXPECT_NE(FitPortTable(rows, 300)[2].find(kFailure.substr(0, 45) + "... 100%"),
              std::string::npos);
}

// Terminals too narrow for the numbers: the line is cut, never wrapped.
TEST(PortTable, ATerminalTooNarrowForTheNumbersCutsTheLines) {
    const std::vector<PortRow> rows = {{"1-1.1", "Erase", 5, 30, ""}};
    for (const std::size_t columns : {1u, 2u, 12u, 20u}) {
        for (const auto& line : FitPortTable(rows, columns))
            EXPECT_LE(line.size(), columns > 1 ? columns - 1 : 1) << columns << ": " << line;
    }
}

// A shortened text is cut between characters, and a control character in a message (an escape
// that would move the cursor) is shown as a blank.
TEST(PortTable, TextsAreCutBetweenCharactersAndKeepNoControlCharacters) {
    const std::string state = "\xE5\x86\x99\xE5\x85\xA5\xE7\xA8\x8B\xE5\xBA\x8F\xE5\x8C\xBA" +
                              std::string(60, 'x');  // five CJK characters first
    const std::vector<PortRow> rows = {{"1-1.1", state, 1, 1, "failed: \x1b[2Jgone\r\n"}};
    for (std::size_t columns = 30; columns < 60; ++columns) {
        for (const auto& line : FitPortTable(rows, columns)) {
            SCOPED_TRACE(line);
            for (const char c : line)
                EXPECT_GE(static_cast<unsigned char>(c), 0x20);
            // Every lead byte of a three-byte character has its two followers.
            for (std::size_t i = 0; i < line.size(); ++i) {
                if ((static_cast<unsigned char>(line[i]) & 0xF0) == 0xE0) {
                    ASSERT_LT(i + 2, line.size());
                    EXPECT_EQ(static_cast<unsigned char>(line[i + 1]) & 0xC0, 0x80);
                    EXPECT_EQ(static_cast<unsigned char>(line[i + 2]) & 0xC0, 0x80);
                }
            }
        }
    }
}

TEST(PortTable, ScreenRowsOfALineAfterTheTerminalChanged) {
    struct Case {
        std::size_t width, columns, rows;
    };
    for (const Case c : {Case{0, 80, 1}, Case{79, 80, 1}, Case{80, 80, 1}, Case{81, 80, 2},
                         Case{119, 40, 3}, Case{5, 0, 1}}) {
        EXPECT_EQ(ScreenRows(c.width, c.columns), c.rows) << c.width << " in " << c.columns;
    }
}

}  // namespace
}  // namespace updater::cli
