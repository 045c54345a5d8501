#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

#include "history/attempt_recorder.h"
#include "history/process_identity.h"
#include "history/shared_record.h"
#include "history/tests/history_fixture.h"
#include "history/tests/pg_test_server.h"

namespace updater::history {
namespace {

using testing::PgTestServer;
using testing::SampleRow;

constexpr SyncTimeouts kPatient{std::chrono::seconds(10), std::chrono::seconds(20)};

ProcessState Alive(const ProcessIdentity&) {
    return ProcessState::Alive;
}

class SharedRecordTest : public testing::StoreTest {
  protected:
    void SetUp() override {
        server_ = PgTestServer::FromEnvironment();
        if (!server_)
            GTEST_SKIP() << PgTestServer::kMissing;
        url_ = server_->FreshDatabase();
        store_ = OpenStore();
    }

    // Begins and completes `count` rows whose texts are "TAG-i", waking `sync` after each.
    void Record(const std::string& tag, int count, SharedRecordSync* sync) {
        RunDescription run;
        run.station = "station-a";
        StoreRecorder recorder(
            *store_, run, CurrentProcess(), [] { return std::int64_t{1000}; },
            [sync] {
                if (sync)
                    sync->RowCompleted();
            });
        for (int i = 0; i < count; ++i) {
            const auto id = recorder.Begin({"1-1.1", "", 1, static_cast<std::uint32_t>(i + 1)});
            ASSERT_TRUE(id.ok());
            ASSERT_TRUE(
                recorder
                    .Complete(id.value(), UpdateOutcome::Updated(tag + "-" + std::to_string(i)), 5)
                    .ok());
        }
    }

    // The shared record's rows as "station:text", and whether any is there twice.
    std::multiset<std::string> SharedRows() {
        const auto values =
            server_->Column(url_, "SELECT station || ':' || text FROM updater_attempts ORDER BY 1");
        return {values.begin(), values.end()};
    }

    std::optional<PgTestServer> server_;
    std::string url_;
    std::unique_ptr<HistoryStore> store_;
};

std::multiset<std::string> Expected(const std::string& station, const std::string& tag, int count) {
    std::multiset<std::string> rows;
    for (int i = 0; i < count; ++i)
        rows.insert(station + ":" + tag + "-" + std::to_string(i));
    return rows;
}

// Completed rows go once each, running ones not yet; a row sent by a run that stopped before it
// could mark it is not sent twice; the shared record reads as the local one does.
TEST_F(SharedRecordTest, SendsEachCompletedRowExactlyOnce) {
    auto sync = StartSharedRecordSync(*store_, url_, kPatient);
    ASSERT_TRUE(sync.ok()) << sync.error().message;
    Record("row", 5, sync.value().get());
    store_->Insert(SampleRow(2000, "1-1.2", "running"));
    const SyncReport report = sync.value()->Finish(std::chrono::seconds(30));
    EXPECT_FALSE(report.error) << report.error->message;
    EXPECT_EQ(report.sent, 5);
    EXPECT_EQ(SharedRows(), Expected("station-a", "row", 5));

    // As if the marks had been lost with a crash right after the rows went out.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.string().c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "UPDATE attempts SET sent = 0", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    const auto again = SendUnsentRows(*store_, url_, kPatient);
    ASSERT_TRUE(again.ok()) << again.error().message;
    EXPECT_EQ(again.value(), 5);
    EXPECT_EQ(SharedRows(), Expected("station-a", "row", 5));
    EXPECT_TRUE(store_->Unsent(10).value().empty());

    auto shared = OpenSharedRecord(url_, kPatient);
    ASSERT_TRUE(shared.ok()) << shared.error().message;
    HistoryFilter completed;
    completed.outcome = "updated";
    const auto local = ListRows(*store_, completed, Alive).value();
    const auto remote = ListRows(*shared.value(), completed, Alive);
    ASSERT_TRUE(remote.ok()) << remote.error().message;
    EXPECT_EQ(remote.value(), local);
    HistoryFilter pattern;
    pattern.port = "1-1.*";
    pattern.limit = 2;
    EXPECT_EQ(ListRows(*shared.value(), pattern, Alive).value().size(), 2u);
    const auto summary = Summarize(*shared.value(), completed, Alive);
    ASSERT_TRUE(summary.ok()) << summary.error().message;
    EXPECT_EQ(summary.value().all.byResult,
              Summarize(*store_, completed, Alive).value().all.byResult);
}

// Two stations, each a process with a store of its own, send to one record at once, both
// making its schema as they start.
TEST_F(SharedRecordTest, TwoStationsWritingAtOnceLandEveryRowOnce) {
    constexpr int kRows = 60;
    std::vector<pid_t> writers;
    for (const char* station : {"north", "south"}) {
        const std::string store = (dir_.path() / (std::string(station) + ".db")).string();
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            execl(HISTORY_WRITER_PATH, HISTORY_WRITER_PATH, store.c_str(), station,
                  std::to_string(kRows).c_str(), "--station", station, "--sync", url_.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        writers.push_back(pid);
    }
    for (const pid_t pid : writers) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::multiset<std::string> expected = Expected("north", "north", kRows);
    expected.merge(Expected("south", "south", kRows));
    EXPECT_EQ(SharedRows(), expected);
}

// The server goes away in the middle of a run and comes back: the rows of the outage go when it
// is back, in the same run; rows still unsent at the end go with the next one.
TEST_F(SharedRecordTest, AServerRestartInTheMiddleOfARunLosesAndDoublesNothing) {
    if (!server_->Stop())
        GTEST_SKIP() << "UPDATER_TEST_PG_CTL cannot stop the server";
    ASSERT_TRUE(server_->Start());
    {
        auto sync = StartSharedRecordSync(*store_, url_, {});
        ASSERT_TRUE(sync.ok());
        Record("before", 10, sync.value().get());
        ASSERT_TRUE(server_->Stop());
        Record("during", 10, sync.value().get());
        ASSERT_TRUE(server_->Start());
        Record("after", 10, sync.value().get());
        const SyncReport report = sync.value()->Finish(std::chrono::seconds(30));
        EXPECT_FALSE(report.error) << report.error->message;
    }
    std::multiset<std::string> expected = Expected("station-a", "before", 10);
    expected.merge(Expected("station-a", "during", 10));
    expected.merge(Expected("station-a", "after", 10));
    EXPECT_EQ(SharedRows(), expected);

    // Down at the end of a run: what could not go stays marked, and the next run sends it.
    ASSERT_TRUE(server_->Stop());
    {
        auto sync = StartSharedRecordSync(*store_, url_, {});
        Record("late", 5, sync.value().get());
        const SyncReport report = sync.value()->Finish(std::chrono::milliseconds(200));
        EXPECT_TRUE(report.error.has_value());
    }
    EXPECT_EQ(store_->Unsent(100).value().size(), 5u);
    ASSERT_TRUE(server_->Start());
    auto next = StartSharedRecordSync(*store_, url_, kPatient);
    EXPECT_FALSE(next.value()->Finish(std::chrono::seconds(30)).error);
    expected.merge(Expected("station-a", "late", 5));
    EXPECT_EQ(SharedRows(), expected);
}

// A server that takes the connection and never answers holds the end of a run no longer than
// its budget; the rows stay for later.
TEST_F(SharedRecordTest, AServerThatNeverAnswersDoesNotHoldTheRun) {
    const int silent = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(listen(silent, 8), 0);
    ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&address), &size), 0);
    const std::string url = "postgresql://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) +
                            "/none?sslmode=disable";

    auto sync = StartSharedRecordSync(*store_, url, {});
    ASSERT_TRUE(sync.ok());
    Record("held", 3, sync.value().get());
    const SyncReport report = sync.value()->Finish(std::chrono::milliseconds(100));
    EXPECT_EQ(report.sent, 0);
    EXPECT_EQ(store_->Unsent(10).value().size(), 3u);
    close(silent);

    EXPECT_EQ(SendUnsentRows(*store_, url_, kPatient).value(), 3);
    EXPECT_EQ(SharedRows(), Expected("station-a", "held", 3));
}

// Another store's rows under the same station name are other attempts: ours are kept back with
// an error rather than dropped as if they had been sent.
TEST_F(SharedRecordTest, AnotherStoreOfTheSameStationIsNotTakenForThisOne) {
    Record("first", 1, nullptr);
    ASSERT_EQ(SendUnsentRows(*store_, url_, kPatient).value(), 1);
    store_.reset();
    for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(path_.string() + suffix);
    store_ = OpenStore();  // a new store: its ids start at 1 again
    Record("second", 1, nullptr);
    const auto sent = SendUnsentRows(*store_, url_, kPatient);
    ASSERT_FALSE(sent.ok());
    EXPECT_NE(sent.error().message.find("--station"), std::string::npos) << sent.error().message;
    EXPECT_EQ(store_->Unsent(10).value().size(), 1u);
    EXPECT_EQ(SharedRows(), Expected("station-a", "first", 1));
}

TEST(SharedRecordUrl, OnlyPostgresqlUrlsAreTaken) {
    for (const char* url : {"postgresql://host/db", "postgres://u@host:5432/db"})
        EXPECT_TRUE(IsSharedRecordUrl(url)) << url;
    for (const char* url : {"host=db", "mysql://host/db", "", "http://host"})
        EXPECT_FALSE(IsSharedRecordUrl(url)) << url;
}

}  // namespace
}  // namespace updater::history
