/*
 * Checks PortMatches, where a pattern must match the whole port name and '*' stands for any run of
 * characters, dots included.
 */
#include <gtest/gtest.h>

#include "device/port_pattern.h"

namespace updater {
namespace {

TEST(PortPattern, MatchesNamesAndStarPatterns) {
    struct Case {
        const char* pattern;
        const char* port;
        bool matches;
    };
    // "1-1.*" misses "1-1" because its dot is literal, while in "1-1*" the star may match nothing.
    // An empty pattern matches only an empty port.
    const Case cases[] = {
        {"1-1.3", "1-1.3", true},
        {"1-1.3", "1-1.30", false},
        {"1-1.*", "1-1.3", true},
        {"1-1.*", "1-1.3.2", true},
        {"1-1.*", "1-1", false},
        {"1-1*", "1-1", true},
        {"*", "", true},
        {"*.4", "2-1.4", true},
        {"*.4", "2-1.44", false},
        {"1-*.2", "1-3.1.2", true},
        {"1-*.2", "1-3.1.3", false},
        {"", "", true},
        {"", "1-1", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PortMatches(c.pattern, c.port), c.matches) << c.pattern << " against " << c.port;
    }
}

}  // namespace
}  // namespace updater
