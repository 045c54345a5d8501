// update_cli flash and the line's record: a row for every attempt, with what the run knew of the
// device, the package and itself; many ports writing one store at once; a store that fails
// during the run.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <map>
#include <set>

#include "device/identify.h"
#include "device/identify_reply.h"
#include "history/history_store.h"
#include "history/utc_time.h"
#include "tests/cli/flash_cli_fixture.h"
#include "tests/cli/flash_device_check.h"
#include "tests/cli/flash_trace.h"
#include "tests/cli/store_rows.h"

namespace updater::testing {
namespace {

using Args = std::vector<std::string>;
using history::HistoryRow;

constexpr const char* kSuccess = "Updata success !";
constexpr const char* kFailedDirect = "Updata faile ,please connect usb cable to device !";

// The package's version as rows and listings spell it, from inspect's hex digits.
std::string RowVersionText(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return VersionText(bytes);
}

class FlashHistoryTest : public FlashCliTest {
  protected:
    // A store of its own for each run.
    std::string Store() { return dir_.File("history" + std::to_string(++stores_) + ".db"); }

    int stores_ = 0;
};

// Each way an update ends leaves one complete row with the station, the device and the package.
TEST_F(FlashHistoryTest, EveryEndLeavesARowWithWhatTheRunKnew) {
    const PackedPackage package = Pack({8192});
    const nlohmann::json inspection = Inspect(package);
    const std::string version = inspection["versionText"].get<std::string>();
    struct Case {
        const char* what;
        Args args;
        int status;
        const char* variant;
        const char* result;
        const char* step;
        const char* text;
        bool identified;  // the device answered its identify
    };
    const Case cases[] = {
        {"updated", {}, 0, "handshake", "updated", "", kSuccess, true},
        {"updated directly", {"--direct"}, 0, "direct", "updated", "", kSuccess, true},
        {"failed",
         {"--direct", "--emulate-fault", "silent"},
         1,
         "direct",
         "failed",
         "erase",
         kFailedDirect,
         false},
        {"declined",
         {"--direct", "--no", "--emulate-version", "50" + version.substr(2)},
         1,
         "direct",
         "declined",
         "",
         kSameVersionQuestion,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string store = Store();
        Args args = {"--history",  store, "--station",      "line-7",
                     "--operator", "ana", "--emulate-chip", "C216"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const std::int64_t before = history::UtcNowMs();
        const FlashRun run = Flash(package, args);
        const std::int64_t after = history::UtcNowMs();
        EXPECT_EQ(run.status, c.status) << run.err;
        const auto rows = StoreRows(store);
        ASSERT_EQ(rows.size(), 1u);
        const HistoryRow& row = rows[0];
        EXPECT_EQ(row.station, "line-7");
        EXPECT_EQ(row.operatorName, "ana");
        EXPECT_EQ(row.program, "update_cli");
        EXPECT_FALSE(row.programVersion.empty());
        EXPECT_EQ(row.variant, c.variant);
        EXPECT_TRUE(row.emulated);
        EXPECT_EQ(row.port, "1-1.1");
        EXPECT_EQ(row.serial, "EMU-0001");
        EXPECT_EQ(row.packageName, "pkg.bin");
        EXPECT_EQ(row.packageSha256, inspection["sha256"]);
        EXPECT_EQ(row.packageVersion, RowVersionText(version));
        EXPECT_EQ(row.signerKeyId, "");  // no trusted key: no signature checked
        EXPECT_EQ(row.result, c.result);
        EXPECT_EQ(row.failedStep, c.step);
        EXPECT_EQ(row.text, c.text);
        EXPECT_EQ(row.attempt, 1u);
        EXPECT_EQ(row.deviceNumber, 1u);
        EXPECT_GE(row.startedMs, before);
        EXPECT_LE(row.startedMs, after);
        ASSERT_TRUE(row.durationMs);
        EXPECT_GT(*row.durationMs, 0);  // on the run's clock, virtual here
        if (c.identified) {
            EXPECT_EQ(row.chipId, 0xC216);
            EXPECT_FALSE(row.deviceVersion.empty());
        } else {
            EXPECT_FALSE(row.chipId);
            EXPECT_EQ(row.deviceVersion, "");
        }
    }
}

// A continuous run: a failed update tried again is the device's second attempt; each device
// has its number in the run.
TEST_F(FlashHistoryTest, AContinuousRunRecordsEachAttemptWithItsNumbers) {
    const PackedPackage package = Pack({8192});
    const std::string store = Store();
    const FlashRun run = Flash(package, {"--history", store, "--continuous", "--emulate-devices",
                                         "3", "--direct", "--emulate-fault", "2:short-reply=3"});
    ASSERT_EQ(run.status, 0) << run.err;
    struct Expected {
        std::uint32_t device;
        std::uint32_t attempt;
        const char* serial;
        const char* result;
    };
    const Expected expected[] = {{1, 1, "EMU-0001", "updated"},
                                 {2, 1, "EMU-0002", "failed"},
                                 {2, 2, "EMU-0002", "updated"},
                                 {3, 1, "EMU-0003", "updated"}};
    const auto rows = StoreRows(store);
    ASSERT_EQ(rows.size(), std::size(expected));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].deviceNumber, expected[i].device);
        EXPECT_EQ(rows[i].attempt, expected[i].attempt);
        EXPECT_EQ(rows[i].serial, expected[i].serial);
        EXPECT_EQ(rows[i].result, expected[i].result);
    }
}

// Sixteen ports write one store at once: a complete row for each, every port and device number
// once, and a database that is whole.
TEST_F(FlashHistoryTest, SixteenPortsWriteOneStoreAtOnce) {
    const PackedPackage package = Pack({8192});
    const std::string store = Store();
    const FlashRun run = Flash(package, {"--history", store, "--all", "--emulate-devices", "16"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(IntegrityCheck(store), "ok");
    const auto rows = StoreRows(store);
    ASSERT_EQ(rows.size(), 16u);
    std::set<std::string> ports;
    std::set<std::uint32_t> numbers;
    for (const HistoryRow& row : rows) {
        SCOPED_TRACE(row.port);
        EXPECT_EQ(row.result, "updated");
        EXPECT_EQ(row.text, kSuccess);
        EXPECT_TRUE(row.durationMs);
        EXPECT_EQ(row.attempt, 1u);
        // The hub's port k holds the device with the serial number k.
        const std::string slot = row.port.substr(row.port.rfind('.') + 1);
        EXPECT_EQ(row.serial, "EMU-" + std::string(4 - slot.size(), '0') + slot);
        ports.insert(row.port);
        numbers.insert(row.deviceNumber);
    }
    EXPECT_EQ(ports.size(), 16u);
    EXPECT_EQ(numbers.size(), 16u);
    EXPECT_EQ(*numbers.begin(), 1u);
    EXPECT_EQ(*numbers.rbegin(), 16u);
}

// --no-history records nothing, not even in the default store.
TEST_F(FlashHistoryTest, NoHistoryWritesNothing) {
    const PackedPackage package = Pack({8192});
    const std::string standard =
        (std::filesystem::path(ChildStateFolder()) / "device-updater" / "history.db").string();
    const bool existed = std::filesystem::exists(standard);
    const std::size_t before = StoreRows(standard).size();
    const FlashRun run = Flash(package, {"--no-history", "--continuous", "--emulate-devices", "2"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(std::filesystem::exists(standard), existed);
    EXPECT_EQ(StoreRows(standard).size(), before);
}

// A store that fails to write in the middle of a run: the run says so and ends with 1, and the
// update itself goes on to its end.
TEST_F(FlashHistoryTest, ARowThatCannotBeWrittenIsSaidAndTheUpdateGoesOn) {
    const PackedPackage package = Pack({8192});
    struct Case {
        const char* what;
        const char* trigger;  // makes the store refuse the write
        std::size_t rows;
        const char* result;  // of the one row, as a listing sees it
    };
    const Case cases[] = {
        {"the running row", "BEFORE INSERT", 0, ""},
        // The row stays running, and shows as interrupted once the run is gone.
        {"its completion", "BEFORE UPDATE", 1, "interrupted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string store = Store();
        ASSERT_TRUE(history::HistoryStore::Open(store, history::HistoryStore::Access::Write));
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
        const std::string sql = std::string("CREATE TRIGGER full ") + c.trigger +
                                " ON attempts BEGIN SELECT RAISE(ABORT, 'the disk is full'); END";
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);

        const FlashRun run = Flash(package, {"--history", store});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find("the history: "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("the disk is full"), std::string::npos) << run.err;
        EXPECT_TRUE(FileRecordWritten(run.flash));
        EXPECT_EQ(StatusTexts(run.trace).back(), kSuccess);
        const auto rows = StoreRows(store);
        ASSERT_EQ(rows.size(), c.rows);
        if (!rows.empty()) {
            EXPECT_EQ(rows[0].result, c.result);
        }
    }
}

}  // namespace
}  // namespace updater::testing
