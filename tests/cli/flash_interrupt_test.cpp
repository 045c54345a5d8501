// Signals during real-clock runs of update_cli flash on the emulated device.

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <map>
#include <set>

#include "tests/cli/flash_cli_fixture.h"
#include "tests/cli/flash_device_check.h"
#include "tests/cli/flash_trace.h"
#include "tests/cli/store_rows.h"

namespace updater::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kErasing = "Erase old data ,please wait ...";
constexpr const char* kSuccess = "Updata success !";
constexpr std::uint32_t kProgramSize = 1u << 20;

class FlashInterruptTest : public FlashCliTest {
  protected:
    // Reads --json events from the run until one with the status `text`.
    static void ReadUntilStatus(CliProcess& process, const std::string& text) {
        for (;;) {
            // The update waits about 3.4 s before its first erase.
            const auto line = process.ReadLine(30s);
            ASSERT_TRUE(line) << "no status \"" << text << "\"; stderr: " << process.err();
            const auto event = nlohmann::json::parse(*line, nullptr, false);
            ASSERT_FALSE(event.is_discarded()) << *line;
            if (event["event"] == "status" && event["text"] == text)
                return;
        }
    }

    // Every line of the trace file is one whole event.
    static Trace ReadTrace(const std::string& path) {
        Trace events;
        std::ifstream lines(path);
        for (std::string line; std::getline(lines, line);) {
            auto event = nlohmann::json::parse(line, nullptr, false);
            EXPECT_FALSE(event.is_discarded()) << "cut line: " << line;
            events.push_back(std::move(event));
        }
        return events;
    }
};

// A stop signal while the device erases the program area (256 sectors, over two seconds of
// emulated flash work): the erase's read-back in flight fails, nothing more is sent, the run
// ends with 128 + the signal, its trace is whole and the device holds nothing.
TEST_F(FlashInterruptTest, StopSignalsEndTheUpdateAtTheReportInFlight) {
    const PackedPackage package = Pack({kProgramSize});
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        const std::string trace = dir_.File("interrupted.jsonl");
        const std::string dump = dir_.File("interrupted.bin");
        CliProcess process({"flash", "--package", package.path, "--emulate", "--direct", "--json",
                            "--trace", trace, "--dump-flash", dump});
        ReadUntilStatus(process, kErasing);
        process.Signal(signal);
        const auto signalled = std::chrono::steady_clock::now();
        const auto status = process.Wait(10s);
        EXPECT_LT(std::chrono::steady_clock::now() - signalled, 3s);
        ASSERT_EQ(status, 128 + signal) << process.err();
        ExpectNoSanitizerReport(process.err());

        const Trace events = ReadTrace(trace);
        const std::size_t erase = FindEvent(events, StatusIs(kErasing));
        ASSERT_LT(erase, events.size());
        // After the status only the erase command and its read-back request may have gone out;
        // the read-back never arrived.
        const std::vector<std::string> allowed = {
            CommandReportHex(CommandFrame::Make(kCmdErase, 16, kProgramSize / 4096)),
            CommandReportHex(CommandFrame::Make(kCmdReadBack, 128, 1))};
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
        // The trace ends as every run's does: the link closed.
        EXPECT_EQ(events.back()["event"], "close");
    }
}

// Ctrl-C in the short pause after a single update: the update's own result is reported.
TEST_F(FlashInterruptTest, CtrlCAfterTheUpdateReportsItsResult) {
    const PackedPackage package = Pack({8192});
    CliProcess process({"flash", "--package", package.path, "--emulate", "--direct", "--json"});
    ReadUntilStatus(process, kSuccess);
    process.Signal(SIGINT);
    EXPECT_EQ(process.Wait(10s), 0) << process.err();
}

// Ctrl-C while the same-version question waits on a terminal: the run ends with 130 and nothing
// more reaches the device.
TEST_F(FlashInterruptTest, CtrlCAtTheQuestionEndsTheRun) {
    const PackedPackage package = Pack({8192});
    const std::string version = Inspect(package)["versionText"].get<std::string>();
    const std::string trace = dir_.File("question.jsonl");
    CliProcess process(
        {"flash", "--package", package.path, "--emulate", "--virtual-time", "--direct",
         "--emulate-version", "50" + version.substr(2), "--trace", trace},
        CliProcess::Input::Terminal);
    ASSERT_TRUE(process.WaitForError("[y/N]", 30s)) << process.err();
    process.Signal(SIGINT);
    ASSERT_EQ(process.Wait(10s), 130) << process.err();
    const Trace events = ReadTrace(trace);
    const auto reports = EventsNamed(events, "report");
    ASSERT_FALSE(reports.empty());
    // The last report is the identify reply that raised the question.
    EXPECT_EQ(reports.back()["dir"], "in");
    EXPECT_EQ(reports.back()["data"].get<std::string>().substr(0, 4), "0050");
}

// Ctrl-C while four devices of a hub are erased at once: every session stops at its report in
// flight, nothing more reaches any device, and the run ends with 130 and a whole trace.
TEST_F(FlashInterruptTest, CtrlCStopsEveryUpdateOfAHub) {
    const PackedPackage package = Pack({kProgramSize});
    const std::string trace = dir_.File("hub.jsonl");
    CliProcess process({"flash", "--all", "--emulate", "--emulate-devices", "4", "--package",
                        package.path, "--direct", "--json", "--trace", trace});
    ReadUntilStatus(process, kErasing);
    process.Signal(SIGINT);
    ASSERT_EQ(process.Wait(10s), 130) << process.err();
    ExpectNoSanitizerReport(process.err());

    const Trace events = ReadTrace(trace);
    // Each port went as far as its erase at most: after its own erase status only the erase
    // command and its read-back request may have gone out (pages and the over command come
    // later, so none of them either).
    const std::set<std::string> allowed = {
        CommandReportHex(CommandFrame::Make(kCmdErase, 16, kProgramSize / 4096)),
        CommandReportHex(CommandFrame::Make(kCmdReadBack, 128, 1))};
    std::set<std::string> erasing;
    std::map<std::string, int> sentWhileErasing;
    for (const auto& event : events) {
        if (event["event"] == "status" && event["text"] == kErasing)
            erasing.insert(event["port"].get<std::string>());
        if (event["event"] != "report" || event["dir"] != "out")
            continue;
        SCOPED_TRACE(event.dump());
        const std::string port = event["port"].get<std::string>();
        const std::string data = event["data"].get<std::string>();
        if (erasing.count(port) != 0) {
            EXPECT_EQ(allowed.count(data), 1u);
            ++sentWhileErasing[port];
        }
    }
    EXPECT_FALSE(erasing.empty());
    for (const auto& [port, count] : sentWhileErasing)
        EXPECT_LE(count, 2) << port;
    // The ports' links closed before the summary, and the run's link last, as in a run that
    // was not stopped.
    const auto summary = EventsNamed(events, "summary");
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0]["updated"], 0);
    const std::size_t summed =
        FindEvent(events, [](const auto& e) { return e["event"] == "summary"; });
    std::set<std::string> closedBefore;
    for (std::size_t i = 0; i < summed; ++i) {
        if (events[i]["event"] == "close" && events[i].contains("port"))
            closedBefore.insert(events[i]["port"].get<std::string>());
    }
    EXPECT_EQ(closedBefore, (std::set<std::string>{"1-1.1", "1-1.2", "1-1.3", "1-1.4"}));
    ASSERT_EQ(summed + 2, events.size());
    EXPECT_EQ(events.back()["event"], "close");
    EXPECT_FALSE(events.back().contains("port"));
}

// kill -9 while the device erases: the row committed before the first command is in a store
// that is whole, and shows as interrupted; the next run goes on writing the same store.
TEST_F(FlashInterruptTest, KillDuringAnUpdateLeavesAnInterruptedRow) {
    const PackedPackage package = Pack({kProgramSize});
    const std::string store = dir_.File("killed.db");
    CliProcess process({"flash", "--package", package.path, "--emulate", "--direct", "--json",
                        "--history", store});
    ReadUntilStatus(process, kErasing);
    process.Signal(SIGKILL);
    ASSERT_EQ(process.Wait(10s), 128 + SIGKILL);
    EXPECT_EQ(IntegrityCheck(store), "ok");
    const auto rows = StoreRows(store);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].result, "interrupted");
    EXPECT_EQ(rows[0].serial, "EMU-0001");
    EXPECT_FALSE(rows[0].durationMs);

    const PackedPackage small = Pack({8192}, "small.bin");
    EXPECT_EQ(Flash(small, {"--history", store}).status, 0);
    const auto after = StoreRows(store);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].result, "interrupted");
    EXPECT_EQ(after[1].result, "updated");
    EXPECT_EQ(IntegrityCheck(store), "ok");
}

}  // namespace
}  // namespace updater::testing
