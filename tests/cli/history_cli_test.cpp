// update_cli and the line's record: flash opens the store before any device is touched,
// `history` reads it back, `list` shows the connected devices, and `flash --all --ports` picks
// the ports it updates.

#include <gtest/gtest.h>

#include <sstream>

#include "history/history_store.h"
#include "history/utc_time.h"
#include "tests/cli/flash_cli_fixture.h"
#include "tests/cli/flash_trace.h"

namespace updater::testing {
namespace {

using history::HistoryRow;
using history::HistoryStore;

// Splits the output at newlines and parses each line as JSON. An empty or non-JSON line makes
// parse throw and fails the test, so --json output must be exactly one object per line.
std::vector<nlohmann::json> JsonLines(const std::string& text) {
    std::vector<nlohmann::json> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(nlohmann::json::parse(line));
    return lines;
}

// FlashCliTest with a builder for a prefilled history store.
class HistoryCliTest : public FlashCliTest {
  protected:
    // A store with three complete rows of two ports, and its path.
    std::string MakeStore() {
        const std::string path = dir_.File("line.db");
        auto store = HistoryStore::Open(path, HistoryStore::Access::Write);
        EXPECT_TRUE(store.ok());
        // Rows fall at 08:00, 08:01 and 10:00 UTC, which the history filters below rely on.
        const std::int64_t start = *history::ParseUtc("2026-03-01T08:00:00Z");
        // Port 1-1.1 gets two updated rows and 1-1.2 one failed row. The failed row's text starts
        // with '=' and holds a comma and quotes, for the CSV export check.
        const struct {
            std::int64_t at;
            const char* port;
            const char* result;
            const char* text;
        } rows[] = {
            {start, "1-1.1", "updated", "Updata success !"},
            {start + 60'000, "1-1.2", "failed", "=cmd, \"quoted\""},
            {start + 7'200'000, "1-1.1", "updated", "Updata success !"},
        };
        for (const auto& r : rows) {
            HistoryRow row;
            row.station = "line-3";
            row.port = r.port;
            // The serial follows the port, so SN-1-1.1 appears twice and SN-1-1.2 once.
            row.serial = std::string("SN-") + r.port;
            row.startedMs = r.at;
            // Lower-case here, while the filter case passes 64 'A' and expects all three rows, so
            // the hash filter must ignore case.
            row.packageSha256 = std::string(64, 'a');
            row.process = {"elsewhere", 1, "t"};
            // Each row is inserted and then completed. Only the failed row gets the failed step
            // "erase", which the summary's failure_reasons reports.
            const auto id = store.value()->Insert(row);
            EXPECT_TRUE(store.value()
                            ->Complete(id.value(),
                                       {r.result, r.result == std::string("failed") ? "erase" : "",
                                        r.text, 1500, std::nullopt})
                            .ok());
        }
        return path;
    }
};

// The store is made and checked before the package is read and any device touched; what is
// not a store of ours, or is a file of the run, stops the run with 2 and is left as it was.
TEST_F(HistoryCliTest, FlashOpensTheStoreBeforeAnyDevice) {
    const PackedPackage package = Pack({4096});
    // The nested folders do not exist yet, so this run must create them along with the store.
    const std::string store = dir_.File("made/on/first/use.db");
    const FlashRun made = Flash(package, {"--history", store});
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_TRUE(std::filesystem::exists(store));

    // 24 bytes, checked again after the refused runs to show the file was left as it was.
    const std::string text = dir_.Write("notes.txt", std::string("not a database, keep me\n"));
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* says;
    };
    // Each case is a usage error (status 2) whose message must contain the given words. The last
    // gives --history-sync a bare host name instead of a PostgreSQL URL.
    const Case cases[] = {
        {"a file of something else", {"--history", text}, "not a history database"},
        {"the package", {"--history", package.path}, "the package"},
        {"a folder", {"--history", dir_.path().string()}, "history"},
        {"no PostgreSQL URL",
         {"--history", store, "--history-sync", "db.example"},
         "not a PostgreSQL URL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FlashRun run = Flash(package, c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        // Nothing reached the device: no report in the trace.
        EXPECT_TRUE(EventsNamed(run.trace, "report").empty());
    }
    EXPECT_EQ(ReadFileBytes(text).size(), 24u);
    // Without a record, and with options that contradict each other.
    EXPECT_EQ(Flash(package, {"--no-history", "--history", store}).status, 2);
    EXPECT_EQ(Flash(package, {"--no-history", "--history", text}).status, 2);
    EXPECT_EQ(Flash(package, {"--no-history"}).status, 0);
}

// Without --history, flash keeps its record in the state folder the environment names.
TEST_F(HistoryCliTest, FlashMakesTheDefaultStoreInTheStateFolder) {
    const PackedPackage package = Pack({4096});
    EXPECT_EQ(Flash(package).status, 0);
    // The default store lives at device-updater/history.db under the state folder the fixture
    // gives the child.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(ChildStateFolder()) /
                                        "device-updater" / "history.db"));
}

TEST_F(HistoryCliTest, HistoryListsFiltersAndExports) {
    const std::string store = MakeStore();
    const CliResult json = RunCli({"history", "--history", store, "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const auto rows = JsonLines(json.out);
    ASSERT_EQ(rows.size(), 3u);
    // Newest first: the 10:00 row leads, and rows[1] is the failed 08:01 row.
    EXPECT_EQ(rows[0]["started"], "2026-03-01T10:00:00.000Z");  // newest first
    EXPECT_EQ(rows[1]["result"], "failed");
    EXPECT_EQ(rows[1]["failed_step"], "erase");

    struct Case {
        std::vector<std::string> filter;
        std::size_t rows;
    };
    // --since 09:00 keeps only the 10:00 row. --until 08:01:00Z keeps only the 08:00 row, so a row
    // exactly at the --until time is left out. The glob 1-1.* with --outcome failed leaves the
    // single failed row.
    const Case cases[] = {
        {{"--port", "1-1.1"}, 2},
        {{"--port", "1-1.*", "--outcome", "failed"}, 1},
        {{"--since", "2026-03-01T09:00"}, 1},
        {{"--until", "2026-03-01T08:01:00Z"}, 1},
        {{"--serial", "SN-1-1.2"}, 1},
        {{"--station", "line-4"}, 0},
        {{"--package-sha256", std::string(64, 'A')}, 3},
        {{"--limit", "2"}, 2},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"history", "--history", store, "--json"};
        args.insert(args.end(), c.filter.begin(), c.filter.end());
        const CliResult result = RunCli(args);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(JsonLines(result.out).size(), c.rows) << c.filter[0];
    }

    const CliResult csv = RunCli({"history", "--history", store, "--csv"});
    ASSERT_EQ(csv.status, 0);
    EXPECT_EQ(csv.out.substr(0, 11), "id,started,");
    // The leading '=' gets an apostrophe in front, and the field is quoted with its inner quotes
    // doubled because it holds a comma and quotes.
    EXPECT_NE(csv.out.find(",\"'=cmd, \"\"quoted\"\"\","), std::string::npos) << csv.out;

    const CliResult plain = RunCli({"history", "--history", store});
    ASSERT_EQ(plain.status, 0);
    // Exactly three newlines, one per row, so the plain listing prints no line besides the rows.
    EXPECT_EQ(std::count(plain.out.begin(), plain.out.end(), '\n'), 3);

    const CliResult summary = RunCli({"history", "--history", store, "--summary", "--json"});
    ASSERT_EQ(summary.status, 0) << summary.err;
    const auto s = nlohmann::json::parse(summary.out);
    EXPECT_EQ(s["attempts"], 3);
    EXPECT_EQ(s["results"]["updated"], 2);
    EXPECT_EQ(s["ports"]["1-1.1"]["attempts"], 2);
    EXPECT_EQ(s["failure_reasons"][0]["failed_step"], "erase");
    // The three rows start in the 08 and 10 o'clock hours, hence two hour buckets.
    EXPECT_EQ(s["hours"].size(), 2u);
}

TEST_F(HistoryCliTest, HistoryRefusesWhatItCannotUse) {
    const std::string store = MakeStore();
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // Bad option values are usage errors (2). A missing store or a file that is not a database
    // fails the command with 1 instead.
    const Case cases[] = {
        {{"--since", "yesterday"}, 2},
        {{"--outcome", "exploded"}, 2},
        {{"--package-sha256", "abc"}, 2},
        {{"--csv", "--json"}, 2},
        {{"--from", "db.example"}, 2},
        {{"--sync", "db.example"}, 2},
        {{"--history", dir_.File("none.db")}, 1},
        {{"--history", dir_.Write("text.db", std::string("plain text"))}, 1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"history"};
        // Cases that name their own store skip the fixture's; every case has two arguments, which
        // the failure message below relies on.
        if (c.args[0] != "--history")
            args.insert(args.end(), {"--history", store});
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliResult result = RunCli(args);
        EXPECT_EQ(result.status, c.status) << c.args[0] << " " << c.args[1];
        EXPECT_FALSE(result.err.empty());
    }
    // Reading history from a missing store does not create it.
    EXPECT_FALSE(std::filesystem::exists(dir_.File("none.db")));
}

// `list` asks each device its identity and nothing else; a silent device is listed as such.
TEST_F(HistoryCliTest, ListShowsEveryDeviceWithItsIdentity) {
    // Three emulated devices, the second made silent; serials are the prefix plus a four-digit
    // number counted from 1.
    const CliResult result =
        RunCli({"list", "--emulate", "--emulate-devices", "3", "--emulate-fault", "2:silent",
                "--emulate-serial", "LINE3-", "--emulate-chip", "C216", "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto devices = JsonLines(result.out);
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0]["port"], "1-1.1");
    EXPECT_EQ(devices[0]["node"], "emu:0");
    EXPECT_EQ(devices[0]["serial"], "LINE3-0001");
    EXPECT_EQ(devices[0]["state"], "answered");
    EXPECT_EQ(devices[0]["version"], "P100S0100C0100");
    EXPECT_EQ(devices[0]["chip_id"], "C216");
    EXPECT_EQ(devices[1]["serial"], "LINE3-0002");
    // The silent device is still listed, with its state and a null version instead of being
    // dropped.
    EXPECT_EQ(devices[1]["state"], "no answer");
    EXPECT_TRUE(devices[1]["version"].is_null());
    EXPECT_EQ(devices[2]["state"], "answered");

    const CliResult text = RunCli({"list", "--emulate"});
    ASSERT_EQ(text.status, 0);
    // The plain listing shows port, node and serial in fixed-width columns; EMU- is the serial
    // prefix when none is given.
    EXPECT_NE(text.out.find("1-1.1      emu:0            EMU-0001"), std::string::npos) << text.out;
    const CliResult none = RunCli({"list", "--emulate", "--emulate-devices", "0"});
    EXPECT_EQ(none.status, 0);
    // No device is not an error: status 0 with a note on stderr.
    EXPECT_NE(none.err.find("no device"), std::string::npos);
}

// Only the devices on the ports asked for are updated; the others are skipped once each and
// never counted as failed.
TEST_F(HistoryCliTest, FlashAllUpdatesOnlyThePortsAskedFor) {
    const PackedPackage package = Pack({4096});
    // Of five devices, --ports selects 1-1.1 and 1-1.4 (through *.4) from the first occurrence and
    // 1-1.5 from the second, so repeated options add up.
    const FlashRun run = Flash(
        package, {"--all", "--emulate-devices", "5", "--ports", "1-1.1,*.4", "--ports", "1-1.5"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::map<std::string, bool> results;
    for (const auto& event : EventsNamed(run.trace, "result"))
        results[event.at("port").get<std::string>()] = event.at("updated").get<bool>();
    EXPECT_EQ(results,
              (std::map<std::string, bool>{{"1-1.1", true}, {"1-1.4", true}, {"1-1.5", true}}));
    std::vector<std::string> skipped;
    for (const auto& event : EventsNamed(run.trace, "skipped"))
        skipped.push_back(event.at("port").get<std::string>());
    // Skipped ports are reported once each, in port order, and none of them gets a flash dump.
    EXPECT_EQ(skipped, (std::vector<std::string>{"1-1.2", "1-1.3"}));
    EXPECT_EQ(run.portFlash.count("1-1.2"), 0u);
    const auto summary = EventsNamed(run.trace, "summary");
    ASSERT_EQ(summary.size(), 1u);
    // Skipped ports do not count as failed in the summary.
    EXPECT_EQ(summary[0].at("failed"), 0);

    const FlashRun none = Flash(package, {"--all", "--emulate-devices", "2", "--ports", "2-*"});
    // When no device matches --ports, the run fails with 1 and names the option.
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("on the ports of --ports"), std::string::npos) << none.err;
    // --ports alone is a usage error because it only applies with --all.
    EXPECT_EQ(Flash(package, {"--ports", "1-1.1"}).status, 2);  // needs --all
}

}  // namespace
}  // namespace updater::testing
