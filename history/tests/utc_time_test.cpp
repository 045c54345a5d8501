/*
 * Checks that ParseUtc accepts only the date, minute, second and millisecond forms, with an
 * optional Z and a blank or T before the time, and rejects impossible days, out-of-range fields,
 * partial fields and zone offsets. It then checks that the formatters give back the text that was
 * parsed.
 */
#include <gtest/gtest.h>

#include "history/utc_time.h"

namespace updater::history {
namespace {

TEST(UtcTime, ParsesTheFormsItTakesAndNothingElse) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> ms;
    };
    const std::int64_t day = 1'772'323'200'000;  // 2026-03-01T00:00:00Z
    // Each expected value is built from that midnight plus the time of day in milliseconds;
    // nullopt marks a text that must be refused, such as a fraction of two digits rather than
    // three.
    const Case cases[] = {
        {"2026-03-01", day},
        {"2026-03-01Z", day},
        {"2026-03-01T08:15", day + (8 * 60 + 15) * 60'000},
        {"2026-03-01 08:15:30", day + ((8 * 60 + 15) * 60 + 30) * 1000},
        {"2026-03-01T08:15:30.250Z", day + ((8 * 60 + 15) * 60 + 30) * 1000 + 250},
        {"1970-01-01", 0},
        {"2024-02-29", 1'709'164'800'000},
        {"2026-02-29", std::nullopt},
        {"2026-13-01", std::nullopt},
        {"2026-03-01T24:00", std::nullopt},
        {"2026-03-01T08", std::nullopt},
        {"2026-03-01T08:15:30.25", std::nullopt},
        {"2026-3-1", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
        {"2026-03-01T08:15+01:00", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseUtc(c.text), c.ms) << c.text;
}

TEST(UtcTime, FormatsWhatItParses) {
    for (const char* text :
         {"2026-03-01T08:15:30.250Z", "1999-12-31T23:59:59.999Z", "1970-01-01T00:00:00.000Z"}) {
        // Dereferences the parse result directly, so every string here must be one that ParseUtc
        // accepts.
        EXPECT_EQ(FormatUtcMs(*ParseUtc(text)), text);
    }
    // The seconds form drops the 250 ms rather than rounding, and uses a blank with no zone
    // letter.
    EXPECT_EQ(FormatUtcSeconds(*ParseUtc("2026-03-01T08:15:30.250Z")), "2026-03-01 08:15:30");
}

}  // namespace
}  // namespace updater::history
