// Ctrl-C during a real-clock update of the emulated device.

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include "tests/cli/flash_cli_fixture.h"
#include "tests/cli/flash_device_check.h"
#include "tests/cli/flash_trace.h"

namespace updater::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kErasing = "Erase old data ,please wait ...";
constexpr std::uint32_t kProgramSize = 1u << 20;

class FlashInterruptTest : public FlashCliTest {};

// SIGINT while the device erases the program area (256 sectors, over two seconds of emulated
// flash work): the erase's read-back in flight fails, nothing more is sent, the run ends with
// 130 and the device holds nothing.
TEST_F(FlashInterruptTest, CtrlCStopsTheUpdateAtTheReportInFlight) {
    const PackedPackage package = Pack({kProgramSize});
    const std::string trace = dir_.File("interrupted.jsonl");
    const std::string dump = dir_.File("interrupted.bin");
    CliProcess process({"flash", "--package", package.path, "--emulate", "--direct", "--json",
                        "--trace", trace, "--dump-flash", dump});

    bool erasing = false;
    while (!erasing) {
        // The update waits about 3.4 s before its first erase.
        const auto line = process.ReadLine(30s);
        ASSERT_TRUE(line) << "no erase status; stderr: " << process.err();
        const auto event = nlohmann::json::parse(*line, nullptr, false);
        ASSERT_FALSE(event.is_discarded()) << *line;
        erasing = event["event"] == "status" && event["text"] == kErasing;
    }
    process.Signal(SIGINT);
    const auto signalled = std::chrono::steady_clock::now();
    const auto status = process.Wait(10s);
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, 3s);
    ASSERT_EQ(status, 130) << process.err();
    ExpectNoSanitizerReport(process.err());

    Trace events;
    std::ifstream lines(trace);
    for (std::string line; std::getline(lines, line);)
        events.push_back(nlohmann::json::parse(line));
    const std::size_t erase = FindEvent(events, StatusIs(kErasing));
    ASSERT_LT(erase, events.size());
    // After the status only the erase command and its read-back request may have gone out; the
    // read-back never arrived.
    const std::vector<std::string> allowed = {
        CommandReportHex(CommandFrame::Make(CMD_ERASE, 16, kProgramSize / 4096)),
        CommandReportHex(CommandFrame::Make(CMD_READ_BACK, 128, 1))};
    std::size_t sent = 0;
    for (std::size_t i = erase + 1; i < events.size(); ++i) {
        if (events[i]["event"] != "report")
            continue;
        SCOPED_TRACE(events[i].dump());
        ASSERT_EQ(events[i]["dir"], "out");
        ASSERT_LT(sent, allowed.size());
        EXPECT_EQ(events[i]["data"], allowed[sent]);
        ++sent;
    }
    EXPECT_TRUE(EventsNamed(events, "sound").empty());
    EXPECT_TRUE(AllErased(ReadFileBytes(dump)));
}

}  // namespace
}  // namespace updater::testing
