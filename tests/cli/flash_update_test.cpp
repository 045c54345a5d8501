// Whole updates of the emulated device through update_cli flash, judged by what the device holds
// afterwards.

#include <gtest/gtest.h>

#include "tests/cli/flash_cli_fixture.h"
#include "tests/cli/flash_device_check.h"
#include "tests/cli/flash_trace.h"

namespace updater::testing {
namespace {

using Args = std::vector<std::string>;

constexpr const char* kSuccess = "Updata success !";
constexpr const char* kSameVersionQuestion = "It's the latest version, Do you continue to updata ?";

class FlashUpdateTest : public FlashCliTest {};

TEST_F(FlashUpdateTest, WholeUpdateLeavesEveryAreaAndBothRecordsOnTheDevice) {
    struct Case {
        const char* name;
        PackageSizes sizes;
    };
    const Case cases[] = {
        {"program only", {20480}},
        {"program and sound", {20480, 8192}},
        {"program and map", {12288, 0, 12288}},
        {"all three, map partly encoded", {16384, 8192, 8192, 1000}},
    };
    for (const auto& c : cases) {
        const PackedPackage package = Pack(c.sizes, std::string(c.name) + ".bin");
        for (const Args& variant : {Args{}, Args{"--direct"}}) {
            SCOPED_TRACE(std::string(c.name) + (variant.empty() ? " (update)" : " (direct)"));
            const FlashRun run = Flash(package, variant);
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(StatusTexts(run.trace).back(), kSuccess);
            // The device's version differs from the package's: nothing is asked.
            EXPECT_TRUE(EventsNamed(run.trace, "message").empty()) << run.err;
            ExpectDeviceHolds(run.flash, package, Inspect(package, kStartTick));
        }
    }
}

// The map header is drawn from the tick count at the start; inspect with the same tick predicts
// the map checksum, also when the count wraps during the update.
TEST_F(FlashUpdateTest, MapChecksumFollowsTheStartTick) {
    const PackedPackage package = Pack({8192, 4096, 8192});
    std::vector<std::uint32_t> mapChecksums;
    for (const std::uint32_t tick : {0u, 123457u, 0xFFFFF000u}) {
        SCOPED_TRACE(tick);
        const FlashRun run = Flash(package, {"--direct"}, tick);
        ASSERT_EQ(run.status, 0) << run.err;
        const nlohmann::json inspection = Inspect(package, tick);
        ExpectDeviceHolds(run.flash, package, inspection);
        mapChecksums.push_back(inspection["checksums"][2].get<std::uint32_t>());
    }
    EXPECT_NE(mapChecksums[0], mapChecksums[1]);
    EXPECT_NE(mapChecksums[1], mapChecksums[2]);
}

// A device that reports the package's own version is asked about; only Yes updates it.
TEST_F(FlashUpdateTest, SameVersionIsUpdatedOnlyWhenTheAnswerIsYes) {
    const PackedPackage package = Pack({8192, 4096, 4096});
    const std::string versionText = Inspect(package)["versionText"].get<std::string>();
    ASSERT_EQ(versionText.size(), 28u);
    const std::string sameVersion = "50" + versionText.substr(2);  // 'P', then the package's

    struct Case {
        const char* answerFlag;  // nullptr: neither; without a terminal that answers No
        const char* answer;
        int status;
    };
    const Case cases[] = {{"--no", "no", 1}, {nullptr, "no", 1}, {"--yes", "yes", 0}};
    for (const auto& c : cases) {
        for (const Args& variant : {Args{}, Args{"--direct"}}) {
            SCOPED_TRACE(std::string(c.answerFlag ? c.answerFlag : "no answer flag") +
                         (variant.empty() ? " (update)" : " (direct)"));
            Args args = variant;
            args.insert(args.end(), {"--emulate-version", sameVersion});
            if (c.answerFlag)
                args.push_back(c.answerFlag);
            const FlashRun run = Flash(package, args);
            EXPECT_EQ(run.status, c.status) << run.err;

            const auto question =
                FindEvent(run.trace, [](const auto& e) { return e["event"] == "message"; });
            ASSERT_LT(question, run.trace.size());
            EXPECT_EQ(run.trace[question]["text"], kSameVersionQuestion);
            EXPECT_EQ(run.trace[question]["buttons"], "yesno");
            EXPECT_EQ(run.trace[question]["answer"], c.answer);
            if (c.status == 0) {
                ExpectDeviceHolds(run.flash, package, Inspect(package, kStartTick));
                continue;
            }
            // Declined: nothing more reaches the device, and it keeps what it had.
            EXPECT_EQ(
                FindEvent(
                    run.trace, [](const auto& e) { return e["event"] == "report"; }, question + 1),
                run.trace.size());
            EXPECT_TRUE(AllErased(run.flash));
        }
    }
}

}  // namespace
}  // namespace updater::testing
