// update_cli flash with the line's shared record, against the private PostgreSQL server of
// scripts/test.sh (skipped without it): a server restart in the middle of a continuous run, and
// two stations writing at once, leave every row in the shared record exactly once.

#include <gtest/gtest.h>

#include <set>

#include "history/history_store.h"
#include "history/tests/pg_test_server.h"
#include "tests/cli/flash_cli_fixture.h"
#include "tests/cli/store_rows.h"

namespace updater::testing {
namespace {

using namespace std::chrono_literals;
using history::testing::PgTestServer;

std::multiset<std::int64_t> OneToN(std::int64_t n) {
    std::multiset<std::int64_t> ids;
    for (std::int64_t id = 1; id <= n; ++id)
        ids.insert(id);
    return ids;
}

class FlashSyncTest : public FlashCliTest {
  protected:
    void SetUp() override {
        server_ = PgTestServer::FromEnvironment();
        if (!server_)
            GTEST_SKIP() << PgTestServer::kMissing;
        url_ = server_->FreshDatabase();
    }

    // The local ids of `station`'s rows in the shared record, each as often as it is there.
    std::multiset<std::int64_t> SharedIds(const std::string& station) {
        std::multiset<std::int64_t> ids;
        for (const std::string& id : server_->Column(
                 url_, "SELECT local_id FROM updater_attempts WHERE station = '" + station + "'"))
            ids.insert(std::stoll(id));
        return ids;
    }

    std::optional<PgTestServer> server_;
    std::string url_;
};

// The server stops while the third device waits and comes back while the fifth does: the rows
// of the outage are sent once it is back, each row lands once, and the updates went on.
TEST_F(FlashSyncTest, AServerRestartInTheMiddleOfAContinuousRunLosesAndDoublesNothing) {
    if (!server_->Stop())
        GTEST_SKIP() << "UPDATER_TEST_PG_CTL cannot stop the server";
    ASSERT_TRUE(server_->Start());
    const PackedPackage package = Pack({8192});
    const std::string version = Inspect(package)["versionText"].get<std::string>();
    const std::string store = dir_.File("line.db");
    constexpr int kDevices = 6;
    // Every device has the package's version: the run asks on its terminal before each update,
    // which lets the test move the server between them.
    CliProcess run({"flash", "--package", package.path, "--emulate", "--virtual-time", "--direct",
                    "--continuous", "--count", std::to_string(kDevices), "--emulate-devices",
                    std::to_string(kDevices), "--emulate-version", "50" + version.substr(2),
                    "--history", store, "--history-sync", url_, "--station", "line-1"},
                   CliProcess::Input::Terminal);
    for (std::size_t device = 1; device <= kDevices; ++device) {
        ASSERT_TRUE(run.WaitForError("[y/N]", 60s, device)) << run.err();
        if (device == 3) {
            ASSERT_TRUE(server_->Stop());
        } else if (device == 5) {
            ASSERT_TRUE(server_->Start());
        }
        run.Type("y\n");
    }
    ASSERT_EQ(run.Wait(60s), 0) << run.err();
    const auto rows = StoreRows(store);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kDevices));
    for (const auto& row : rows)
        EXPECT_EQ(row.result, "updated");
    // What the end of the run had no time left for goes with the next sync; normally nothing.
    const CliResult sync = RunCli({"history", "--history", store, "--sync", url_});
    ASSERT_EQ(sync.status, 0) << sync.err;
    EXPECT_EQ(SharedIds("line-1"), OneToN(kDevices));
}

// Two stations, each a process with its own store, send to one record at once.
TEST_F(FlashSyncTest, TwoStationsWritingAtOnceLandEveryRowOnce) {
    const PackedPackage package = Pack({8192});
    constexpr int kDevices = 20;
    std::vector<std::unique_ptr<CliProcess>> stations;
    for (const char* station : {"north", "south"}) {
        stations.push_back(std::make_unique<CliProcess>(std::vector<std::string>{
            "flash", "--package", package.path, "--emulate", "--virtual-time", "--continuous",
            "--count", std::to_string(kDevices), "--emulate-devices", std::to_string(kDevices),
            "--history", dir_.File(std::string(station) + ".db"), "--history-sync", url_,
            "--station", station}));
    }
    for (const auto& station : stations)
        EXPECT_EQ(station->Wait(120s), 0) << station->err();
    for (const char* station : {"north", "south"}) {
        SCOPED_TRACE(station);
        EXPECT_EQ(SharedIds(station), OneToN(kDevices));
        // The shared record reads as the local one does.
        const CliResult shared = RunCli({"history", "--from", url_, "--station", station, "--csv"});
        const CliResult local =
            RunCli({"history", "--history", dir_.File(std::string(station) + ".db"), "--csv"});
        ASSERT_EQ(shared.status, 0) << shared.err;
        EXPECT_EQ(shared.out, local.out);
    }
}

}  // namespace
}  // namespace updater::testing
