#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "history/history_schema.h"
#include "history/process_identity.h"
#include "history/tests/history_fixture.h"

namespace updater::history {
namespace {

using testing::SampleRow;
using testing::StoreTest;

ProcessState AllGone(const ProcessIdentity&) {
    return ProcessState::Gone;
}

// Runs `sql` on the database at `path` with SQLite itself, as another program would.
void RawExec(const std::filesystem::path& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.string().c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int status = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(status, SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

std::string RawValue(const std::filesystem::path& path, const std::string& sql) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.string().c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    std::string value;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0) != nullptr)
        value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return value;
}

TEST_F(StoreTest, IsMadeOnFirstUseInWalModeAtTheLatestSchema) {
    ASSERT_FALSE(std::filesystem::exists(path_.parent_path()));
    auto store = OpenStore();
    ASSERT_TRUE(store);
    EXPECT_TRUE(std::filesystem::exists(path_));
    EXPECT_EQ(RawValue(path_, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(RawValue(path_, "PRAGMA user_version"), std::to_string(LatestSchemaVersion()));
    EXPECT_EQ(store->storeId().size(), 32u);
    // A second open finds it as it is: same store, nothing made again.
    const std::string id = store->storeId();
    store.reset();
    EXPECT_EQ(OpenStore()->storeId(), id);
}

// What Begin and Complete write is what a listing reads back, field by field.
TEST_F(StoreTest, KeepsEveryFieldOfARowFromRunningToComplete) {
    auto store = OpenStore();
    HistoryRow row = SampleRow(1'700'000'000'123, "1-1.3", "failed");
    row.text = "Erase failed: \"sector\" 12, 日本";
    row.attempt = 3;
    row.deviceNumber = 17;
    row.id = Add(*store, row);

    const auto rows = ListRows(*store, {}, AllGone);
    ASSERT_TRUE(rows.ok()) << rows.error().message;
    ASSERT_EQ(rows.value().size(), 1u);
    EXPECT_EQ(rows.value()[0], row);
}

TEST_F(StoreTest, ARunningRowCanBeCompletedOnceAndAnUnknownRowNotAtAll) {
    auto store = OpenStore();
    HistoryRow row = SampleRow(1000, "1-1.1", "running");
    const std::int64_t id = store->Insert(row).value();
    const AttemptEnd end{"updated", "", "Updata success !", 100, DeviceIdentity{"v", 0, {}}};
    EXPECT_TRUE(store->Complete(id, end).ok());
    EXPECT_FALSE(store->Complete(id, end).ok());
    const auto unknown = store->Complete(id + 1, end);
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().kind, HistoryErrorKind::Write);
    // A chip ID of 0 is no chip at all.
    EXPECT_FALSE(ListRows(*store, {}, AllGone).value()[0].chipId.has_value());
}

// A store of the first schema, with its rows, is brought up to date as it is opened.
TEST_F(StoreTest, BringsAStoreOfTheFirstSchemaUpToDateKeepingItsRows) {
    std::filesystem::create_directories(path_.parent_path());
    RawExec(path_, std::string(SchemaSteps()[0]) + "PRAGMA user_version = 1;" +
                       "INSERT INTO attempts (station, operator, program, program_version, "
                       "variant, emulated, port, serial, device_version, chip_id, package_name, "
                       "package_sha256, package_version, started_ms, duration_ms, result, "
                       "failed_step, text, attempt, device_number, host, pid, process_start) "
                       "VALUES ('old', '', 'update', '1.1', 'direct', 0, '2-1', 'S1', 'dv', "
                       "61206, 'p.bin', 'ab', 'pv', 5000, 10, 'updated', '', 'ok', 1, 1, 'h', 1, "
                       "'t')");
    auto store = OpenStore();
    ASSERT_TRUE(store);
    EXPECT_EQ(RawValue(path_, "PRAGMA user_version"), std::to_string(LatestSchemaVersion()));
    const auto rows = ListRows(*store, {}, AllGone).value();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].station, "old");
    EXPECT_EQ(rows[0].chipId, 0xEF16);
    EXPECT_EQ(rows[0].signerKeyId, "");  // no signature was checked for it
    // The old row is complete and not sent yet: the shared record gets it too.
    EXPECT_EQ(store->Unsent(10).value().size(), 1u);
}

// What is not one of our stores is refused and left exactly as it was.
TEST_F(StoreTest, RefusesWhatIsNotAStoreOfOursAndLeavesItAlone) {
    struct Case {
        const char* what;
        std::string sql;   // made with SQLite, when set
        std::string text;  // written as a plain file otherwise
        HistoryErrorKind kind;
        const char* says;
    };
    const Case cases[] = {
        {"a newer schema", "CREATE TABLE attempts (id INTEGER); PRAGMA user_version = 99;", "",
         HistoryErrorKind::Schema, "newer updater"},
        {"another program's database", "CREATE TABLE contacts (name TEXT);", "",
         HistoryErrorKind::Open, "database of something else"},
        {"not a database", "", std::string(4096, 'x'), HistoryErrorKind::Open,
         "not a history database"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        updater::testing::TempDir dir;
        const auto path = dir.path() / "history.db";
        if (!c.sql.empty())
            RawExec(path, c.sql);
        else
            std::ofstream(path, std::ios::binary) << c.text;
        const auto before = updater::testing::ReadFileBytes(path.string());

        for (const auto access : {HistoryStore::Access::Write, HistoryStore::Access::Read}) {
            const auto store = HistoryStore::Open(path, access);
            ASSERT_FALSE(store.ok());
            EXPECT_EQ(store.error().kind, c.kind);
            EXPECT_NE(store.error().message.find(c.says), std::string::npos)
                << store.error().message;
        }
        EXPECT_EQ(updater::testing::ReadFileBytes(path.string()), before);
    }
}

TEST_F(StoreTest, APlaceThatCannotHoldAStoreFailsAtOpen) {
    const std::string file = dir_.Write("plain-file", std::string("x"));
    struct Case {
        const char* what;
        std::filesystem::path path;
        HistoryStore::Access access;
    };
    const Case cases[] = {
        {"a folder", dir_.path(), HistoryStore::Access::Write},
        {"below a plain file", std::filesystem::path(file) / "history.db",
         HistoryStore::Access::Write},
        {"missing, for reading", dir_.path() / "none.db", HistoryStore::Access::Read},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto store = HistoryStore::Open(c.path, c.access);
        ASSERT_FALSE(store.ok());
        EXPECT_FALSE(store.error().message.empty());
    }
    // Reading never makes a store.
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "none.db"));
}

// A row still running whose process is gone is interrupted: seen so at once, and written so by
// MarkInterrupted, which leaves rows of live processes and of other hosts alone.
TEST_F(StoreTest, RowsOfGoneProcessesAreInterrupted) {
    auto store = OpenStore();
    HistoryRow alive = SampleRow(1000, "1-1.1", "running");
    alive.process.pid = 1;
    HistoryRow gone = SampleRow(2000, "1-1.2", "running");
    gone.process.pid = 2;
    HistoryRow elsewhere = SampleRow(3000, "1-1.3", "running");
    elsewhere.process.pid = 3;
    const std::int64_t aliveId = Add(*store, alive);
    const std::int64_t goneId = Add(*store, gone);
    Add(*store, elsewhere);
    const ProcessCheck check = [](const ProcessIdentity& process) {
        return process.pid == 1   ? ProcessState::Alive
               : process.pid == 2 ? ProcessState::Gone
                                  : ProcessState::Unknown;
    };
    auto results = [&] {
        std::map<std::int64_t, std::string> seen;
        const auto rows = ListRows(*store, {}, check);
        for (const HistoryRow& row : rows.value())
            seen[row.process.pid] = row.result;
        return seen;
    };
    const std::map<std::int64_t, std::string> expected = {
        {1, "running"}, {2, "interrupted"}, {3, "running"}};
    EXPECT_EQ(results(), expected);
    EXPECT_EQ(store->Unsent(10).value().size(), 0u);  // nothing complete yet

    EXPECT_EQ(store->MarkInterrupted(check).value(), 1);
    EXPECT_EQ(results(), expected);
    // Written as interrupted now, it goes to the shared record, and is not marked twice.
    const auto unsent = store->Unsent(10).value();
    ASSERT_EQ(unsent.size(), 1u);
    EXPECT_EQ(unsent[0].id, goneId);
    EXPECT_EQ(store->MarkInterrupted(check).value(), 0);
    // A live process that was taken for gone still completes its row.
    EXPECT_TRUE(store->MarkInterrupted(AllGone).ok());
    EXPECT_TRUE(store->Complete(aliveId, {"updated", "", "ok", 5, std::nullopt}).ok());
}

TEST(ProcessCheck, TellsThisProcessFromGoneAndForeignOnes) {
    const ProcessIdentity self = CurrentProcess();
    EXPECT_FALSE(self.host.empty());
    EXPECT_FALSE(self.startToken.empty());
    EXPECT_EQ(CheckProcess(self), ProcessState::Alive);

    ProcessIdentity reused = self;  // the same pid, started at another time
    reused.startToken += "0";
    EXPECT_EQ(CheckProcess(reused), ProcessState::Gone);
    ProcessIdentity foreign = self;
    foreign.host += "-elsewhere";
    EXPECT_EQ(CheckProcess(foreign), ProcessState::Unknown);
    ProcessIdentity none = self;
    none.pid = 0;
    EXPECT_EQ(CheckProcess(none), ProcessState::Gone);
}

}  // namespace
}  // namespace updater::history
