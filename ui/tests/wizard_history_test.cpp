// The wizards' record behind the pages: what a row of theirs holds, a store that cannot be
// used before the first page, and rows that cannot be written during the run.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "app/utf8_path.h"
#include "app/window_services/recording_window_services.h"
#include "history/history_query.h"
#include "history/process_identity.h"
#include "tests/support/temp_dir.h"
#include "ui/wizard_history.h"

namespace updater::testing {
namespace {

using history::HistoryRow;
using history::HistoryStore;
using ui::WizardHistory;

std::vector<HistoryRow> Rows(const std::filesystem::path& path) {
    auto store = HistoryStore::Open(path, HistoryStore::Access::Read);
    EXPECT_TRUE(store.ok());
    if (!store)
        return {};
    auto rows = history::ListRows(*store.value(), {}, history::CheckProcess);
    return rows ? rows.value() : std::vector<HistoryRow>{};
}

class WizardHistoryTest : public ::testing::Test {
  protected:
    ui::RecordedPackage Package() const {
        ui::RecordedPackage package;
        package.path = PathUtf8(dir_.path() / "packages" / "ORVOUpdate.Bin");
        package.sha256Hex = std::string(64, 'e');
        std::copy_n("V120S034M567", 12, package.version.begin());
        package.signerKeyId = "3A1F5C0E9B7D2468";
        return package;
    }

    TempDir dir_;
    std::filesystem::path path_ = dir_.path() / "state" / "device-updater" / "history.db";
    RecordingWindowServices services_;
};

TEST_F(WizardHistoryTest, RowsNameTheProgramTheDeviceAndThePackage) {
    WizardHistory record(Variant::Direct, true);
    ASSERT_FALSE(record.Open(services_, path_));
    record.PackageLoaded(Package());
    const auto row = record.Began({"1-1.3", "SN-7", 2, 5});
    ASSERT_TRUE(row);
    auto outcome = UpdateOutcome::Failed(UpdateStep::Erase, "Erase failed !");
    outcome.device = DeviceIdentity{"P100S0200C0300", 0xC216, {}};
    record.Ended(*row, outcome, 1234);
    EXPECT_EQ(record.Finish(services_, 0), 0);
    EXPECT_TRUE(services_.messages().empty());

    const auto rows = Rows(path_);
    ASSERT_EQ(rows.size(), 1u);
    const HistoryRow& r = rows[0];
    EXPECT_EQ(r.program, "update_direct");
    EXPECT_EQ(r.variant, "direct");
    EXPECT_TRUE(r.emulated);
    EXPECT_EQ(r.station, history::HostName());
    EXPECT_EQ(r.port, "1-1.3");
    EXPECT_EQ(r.serial, "SN-7");
    EXPECT_EQ(r.attempt, 2u);
    EXPECT_EQ(r.deviceNumber, 5u);
    EXPECT_EQ(r.packageName, "ORVOUpdate.Bin");  // the file's name, not its folder
    EXPECT_EQ(r.packageSha256, std::string(64, 'e'));
    EXPECT_EQ(r.signerKeyId, "3A1F5C0E9B7D2468");
    EXPECT_EQ(r.result, "failed");
    EXPECT_EQ(r.failedStep, "erase");
    EXPECT_EQ(r.text, "Erase failed !");
    EXPECT_EQ(r.deviceVersion, "P100S0200C0300");
    EXPECT_EQ(r.chipId, 0xC216);
    EXPECT_EQ(r.durationMs, 1234);
}

// A place that cannot hold the store: a box says why, and the program is to end with 2.
TEST_F(WizardHistoryTest, AStoreThatCannotBeUsedEndsTheProgramWithTwo) {
    dir_.Write("state", std::string("in the way"));
    WizardHistory record(Variant::Update, false);
    EXPECT_EQ(record.Open(services_, path_), ui::kRecordUnusableStatus);
    const auto boxes = services_.messageTexts();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(
        boxes[0].rfind("The history of the updates cannot be kept, so nothing is updated: ", 0), 0u)
        << boxes[0];
}

// Rows that cannot be written: the error is told once, for a box where the page shows it, and
// the program's end makes a status of 0 into 1; what the page did not show, the end does.
TEST_F(WizardHistoryTest, RowsThatCannotBeWrittenAreToldOnceAndMakeTheStatusOne) {
    WizardHistory record(Variant::Update, false);
    ASSERT_FALSE(record.Open(services_, path_));
    record.PackageLoaded(Package());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.string().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TRIGGER full BEFORE INSERT ON attempts BEGIN SELECT "
                           "RAISE(ABORT, 'the disk is full'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    EXPECT_FALSE(record.Began({"1-1.1", "", 1, 1}));
    EXPECT_FALSE(record.Began({"1-1.1", "", 2, 1}));
    const auto error = record.TakeUnshownError();
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("the disk is full"), std::string::npos) << *error;
    EXPECT_FALSE(record.TakeUnshownError());
    EXPECT_EQ(record.Finish(services_, 0), 1);
    EXPECT_TRUE(services_.messages().empty());  // the page showed it already

    WizardHistory unshown(Variant::Update, false);
    ASSERT_FALSE(unshown.Open(services_, path_));
    unshown.PackageLoaded(Package());
    EXPECT_FALSE(unshown.Began({"1-1.1", "", 1, 1}));
    EXPECT_EQ(unshown.Finish(services_, 2), 2);  // a worse status stays
    ASSERT_EQ(services_.messageTexts().size(), 1u);
    EXPECT_EQ(
        services_.messageTexts()[0].rfind("An update could not be written to the history: ", 0),
        0u);
}

// Rows left running by a program that is gone are taken for interrupted as the store opens.
TEST_F(WizardHistoryTest, OpeningMarksTheRowsOfGoneProgramsInterrupted) {
    {
        auto store = HistoryStore::Open(path_, HistoryStore::Access::Write);
        ASSERT_TRUE(store.ok());
        HistoryRow row;
        row.station = "elsewhere";
        row.process = {history::HostName(), 999'999'999, "gone"};
        ASSERT_TRUE(store.value()->Insert(row).ok());
    }
    WizardHistory record(Variant::Update, false);
    ASSERT_FALSE(record.Open(services_, path_));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.string().c_str(), &db), SQLITE_OK);
    sqlite3_stmt* result = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT result FROM attempts", -1, &result, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(result), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(result, 0)), "interrupted");
    sqlite3_finalize(result);
    sqlite3_close(db);
}

}  // namespace
}  // namespace updater::testing
