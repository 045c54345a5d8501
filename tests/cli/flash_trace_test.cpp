// The trace of update_cli flash (--trace): its events, what it shows of the update and its
// determinism in virtual time.

#include <gtest/gtest.h>

#include "tests/cli/flash_cli_fixture.h"
#include "tests/cli/flash_device_check.h"
#include "tests/cli/flash_trace.h"

namespace updater::testing {
namespace {

constexpr const char* kSuccess = "Updata success !";

class FlashTraceTest : public FlashCliTest {};

TEST_F(FlashTraceTest, EventsCarryTheTickAndReportsTheirBytes) {
    const PackedPackage package = Pack({8192, 4096, 4096});
    const FlashRun run = Flash(package);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_FALSE(run.trace.empty());

    // 65 bytes as lower-case hex.
    const auto isReportData = [](const std::string& text) {
        return text.size() == 130 &&
               text.find_first_not_of("0123456789abcdef") == std::string::npos;
    };
    std::uint64_t previous = kStartTick;
    for (const auto& e : run.trace) {
        SCOPED_TRACE(e.dump());
        ASSERT_TRUE(e.contains("t") && e["t"].is_number_unsigned());
        ASSERT_TRUE(e.contains("event") && e["event"].is_string());
        // Absolute ticks from --tick on, in the order they happened.
        const auto t = e["t"].get<std::uint64_t>();
        EXPECT_GE(t, previous);
        previous = t;
        if (e["event"] == "report") {
            EXPECT_TRUE(e["dir"] == "out" || e["dir"] == "in");
            EXPECT_TRUE(isReportData(e["data"].get<std::string>()));
        }
    }
    EXPECT_EQ(run.trace.front()["t"], kStartTick);
    // The handshake alone waits 2 s and nine attempts a second apart.
    EXPECT_GT(run.trace.back()["t"].get<std::uint64_t>(), kStartTick + 11000u);

    const auto sounds = EventsNamed(run.trace, "sound");
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_GT(FindEvent(run.trace, [](const auto& e) { return e["event"] == "sound"; }),
              FindEvent(run.trace, StatusIs(kSuccess)));
}

// Once the handshake reports "Progress", the update identifies the device, switches it, and
// after the reconnection tells it where the areas start.
TEST_F(FlashTraceTest, UpdateStartsWithItsOwnCommandsAfterTheHandshake) {
    const PackedPackage package = Pack({8192, 4096, 4096});
    const FlashRun run = Flash(package);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::size_t handshakeDone = FindEvent(run.trace, StatusIs("Progress"));
    ASSERT_LT(handshakeDone, run.trace.size());

    std::vector<nlohmann::json> out;
    for (std::size_t i = handshakeDone; i < run.trace.size(); ++i) {
        if (run.trace[i]["event"] == "report" && run.trace[i]["dir"] == "out")
            out.push_back(run.trace[i]);
    }
    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ(out[0]["data"], CommandReportHex(CommandFrame::Make(kCmdIdentify, 128, 1)));
    EXPECT_EQ(out[1]["data"], CommandReportHex(CommandFrame::Make(
                                  kCmdEnterUpdate, kUpdateModeCode1, kUpdateModeCode2)));
    EXPECT_EQ(out[2]["data"], CommandReportHex(CommandFrame::Make(kCmdLayout, 128, 1)));
    // The layout block: the first sectors of the program, sound and map areas.
    const auto layout = ReportBytes(out[3]);
    const auto sector = [](std::uint32_t address) { return (address - 0x40000000) / 4096; };
    ASSERT_GE(layout.size(), 7u);
    EXPECT_EQ(layout[1] | layout[2] << 8, sector(package.programAddress));
    EXPECT_EQ(layout[3] | layout[4] << 8, sector(package.soundAddress));
    EXPECT_EQ(layout[5] | layout[6] << 8, sector(package.mapAddress));
}

TEST_F(FlashTraceTest, SixtyFourKibProgramShowsItsProgressTexts) {
    const PackedPackage package = Pack({64 * 1024});
    const FlashRun run = Flash(package, {"--direct"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(
        StatusTexts(run.trace),
        (std::vector<std::string>{"To updata ,please wait...", "Erase old data ,please wait ...",
                                  "Update:30% complete,abount 5 seconds need ...",
                                  "Update:47% complete,abount 5 seconds need ...",
                                  "Update:65% complete,abount 4 seconds need ...",
                                  "Update:82% complete,abount 4 seconds need ...",
                                  "Update:100% complete,abount 3 seconds need ...",
                                  "Update:100% complete,abount 2 seconds need ...", kSuccess}));
    EXPECT_EQ(EventsNamed(run.trace, "sound").size(), 1u);
    ExpectDeviceHolds(run.flash, package, Inspect(package, kStartTick));
}

// In virtual time a run depends on nothing but its inputs: the same tick gives the same trace
// and the same device, report for report and byte for byte.
TEST_F(FlashTraceTest, SameTickGivesTheSameTraceAndDevice) {
    const PackedPackage package = Pack({8192, 4096, 8192});
    const FlashRun first = Flash(package);
    const FlashRun second = Flash(package);
    const FlashRun later = Flash(package, {}, kStartTick + 1);
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(second.status, 0) << second.err;
    ASSERT_EQ(later.status, 0) << later.err;

    ASSERT_FALSE(first.traceText.empty());
    EXPECT_EQ(first.traceText, second.traceText);
    EXPECT_TRUE(first.flash == second.flash);
    // Another tick draws another map header and other record words.
    EXPECT_FALSE(first.flash == later.flash);
}

}  // namespace
}  // namespace updater::testing
