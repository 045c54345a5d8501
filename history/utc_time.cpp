/*
 * Converts between milliseconds since 1970 UTC and calendar text. ParseUtc reads fixed-position
 * digit fields through Digits, has std::chrono check that the day exists, and then adds the time
 * of day. Both formatters go through ToCivil, which splits a millisecond count into date and clock
 * fields. UtcNowMs reads the system clock.
 */
#include "history/utc_time.h"

#include <fmt/format.h>

#include <charconv>
#include <chrono>

namespace updater::history {

namespace {

using namespace std::chrono;

struct CivilTime {
    int year = 1970;
    unsigned month = 1, day = 1;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};

CivilTime ToCivil(std::int64_t ms) {
    const sys_time<milliseconds> time{milliseconds(ms)};
    // floor, not truncation, so a count before 1970 lands on the earlier day with a non-negative
    // time of day: -1 ms gives 1969-12-31 and 23:59:59.999.
    const auto day = floor<days>(time);
    const year_month_day date{day};
    // The remainder is in milliseconds, so subseconds() counts milliseconds, 0 to 999.
    const hh_mm_ss clock{time - day};
    return {static_cast<int>(date.year()),
            static_cast<unsigned>(date.month()),
            static_cast<unsigned>(date.day()),
            static_cast<int>(clock.hours().count()),
            static_cast<int>(clock.minutes().count()),
            static_cast<int>(clock.seconds().count()),
            static_cast<int>(clock.subseconds().count())};
}

// Reads exactly `digits` digits at `at`; nullopt otherwise.
std::optional<int> Digits(std::string_view text, std::size_t at, std::size_t digits) {
    // This bounds check is what makes every later index into text safe; a field that runs past the
    // end is refused.
    if (at + digits > text.size())
        return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        // At most four digits are read, so the value cannot overflow an int.
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

std::string FormatUtcMs(std::int64_t ms) {
    const CivilTime t = ToCivil(ms);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", t.year, t.month, t.day, t.hour,
                       t.minute, t.second, t.millisecond);
}

std::string FormatUtcSeconds(std::int64_t ms) {
    const CivilTime t = ToCivil(ms);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", t.year, t.month, t.day, t.hour,
                       t.minute, t.second);
}

std::optional<std::int64_t> ParseUtc(std::string_view text) {
    // Only one trailing Z or z is removed; the length tests below count without it.
    if (!text.empty() && (text.back() == 'Z' || text.back() == 'z'))
        text.remove_suffix(1);
    const auto year = Digits(text, 0, 4);
    const auto month = Digits(text, 5, 2);
    const auto day = Digits(text, 8, 2);
    // Indexing [4] and [7] is safe here, because a day read at offset 8 proves the text is at
    // least 10 long.
    if (!year || !month || !day || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    const year_month_day date{std::chrono::year(*year), std::chrono::month(unsigned(*month)),
                              std::chrono::day(unsigned(*day))};
    // ok() refuses days that do not exist, such as 2026-02-29 or month 13, which have the right
    // digits.
    if (!date.ok())
        return std::nullopt;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
    // Accepted lengths are 10, 16, 19 and 23. A length in between fails on the next field:
    // "2026-03-01T08" has no minutes at offset 14.
    if (text.size() > 10) {
        if (text[10] != 'T' && text[10] != 't' && text[10] != ' ')
            return std::nullopt;
        const auto h = Digits(text, 11, 2);
        const auto m = Digits(text, 14, 2);
        if (!h || !m || text.size() < 16 || text[13] != ':' || *h > 23 || *m > 59)
            return std::nullopt;
        hour = *h;
        minute = *m;
        if (text.size() > 16) {
            const auto s = Digits(text, 17, 2);
            if (!s || text[16] != ':' || *s > 59)
                return std::nullopt;
            second = *s;
            if (text.size() > 19) {
                const auto f = Digits(text, 20, 3);
                // Exactly 23 characters, so nothing may follow the milliseconds. An offset such as
                // "+01:00" after the minutes already fails, at the ':' test at offset 16.
                if (!f || text[19] != '.' || text.size() != 23)
                    return std::nullopt;
                millisecond = *f;
            }
        }
    }
    // Uses sys_days plus durations in milliseconds, so count() is the millisecond total since
    // 1970.
    const auto time = sys_days(date) + hours(hour) + minutes(minute) + seconds(second) +
                      milliseconds(millisecond);
    return time.time_since_epoch().count();
}

std::int64_t UtcNowMs() {
    // duration_cast truncates any precision finer than a millisecond.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace updater::history
