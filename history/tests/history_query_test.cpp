/*
 * Checks how ListRows and Summarize choose, order and count the rows of a history store. SetUp
 * fills a fresh store with eight attempts and keeps their ids in insertion order, so each case
 * names rows by index 0 to 7, and Listed turns a filter into the ids the store returns.
 * PidOneAlive is the process check passed to every query. It alone decides which of the two rows
 * stored as running reads as running and which reads as interrupted.
 */
#include <gtest/gtest.h>

#include "history/tests/history_fixture.h"
#include "history/utc_time.h"

namespace updater::history {
namespace {

using testing::SampleRow;

// An hour in milliseconds. kDay is the start of a UTC day in the same unit, so kDay + kHour is
// where the second hour starts.
constexpr std::int64_t kHour = 3'600'000;
const std::int64_t kDay = *ParseUtc("2026-03-01");

// Pid 1 reads as alive and every other pid as gone, so row 6 (pid 1) stays running and row 7 (pid
// 2) counts as interrupted.
ProcessState PidOneAlive(const ProcessIdentity& process) {
    return process.pid == 1 ? ProcessState::Alive : ProcessState::Gone;
}

// Eight attempts of two stations on three ports over three hours, one of them still running
// (pid 1, alive) and one whose process is gone (pid 2).
class QueryTest : public testing::StoreTest {
  protected:
    void SetUp() override {
        store_ = OpenStore();
        auto add = [&](std::int64_t at, const char* port, const char* result,
                       const char* station = "station-a") {
            HistoryRow row = SampleRow(at, port, result);
            row.station = station;
            return Add(*store_, row);
        };
        // Rows 0 and 1 fall in the first hour, 2 to 4 in the second, and 5 at the exact start of
        // the third; rows 6 and 7 follow row 5 within milliseconds.
        ids_.push_back(add(kDay + 10, "1-1.1", "updated"));
        ids_.push_back(add(kDay + 20, "1-1.2", "failed"));
        ids_.push_back(add(kDay + kHour, "1-1.1", "updated", "station-b"));
        ids_.push_back(add(kDay + kHour + 5, "1-1.10", "gave-up"));
        ids_.push_back(add(kDay + kHour + 6, "2-3", "failed", "station-b"));
        ids_.push_back(add(kDay + 2 * kHour, "1-1.2", "updated"));
        HistoryRow running = SampleRow(kDay + 2 * kHour + 1, "1-1.1", "running");
        running.process.pid = 1;
        ids_.push_back(Add(*store_, running));
        HistoryRow gone = SampleRow(kDay + 2 * kHour + 2, "2-3", "running");
        gone.process.pid = 2;
        ids_.push_back(Add(*store_, gone));
    }

    // A failed query is recorded and the test goes on. Ids come back in the store's order, which
    // every case expects to be newest first.
    std::vector<std::int64_t> Listed(const HistoryFilter& filter) {
        const auto rows = ListRows(*store_, filter, PidOneAlive);
        EXPECT_TRUE(rows.ok()) << rows.error().message;
        std::vector<std::int64_t> ids;
        for (const HistoryRow& row : rows.value())
            ids.push_back(row.id);
        return ids;
    }
    std::unique_ptr<HistoryStore> store_;
    std::vector<std::int64_t> ids_;
};

TEST_F(QueryTest, FiltersPickTheirRowsNewestFirst) {
    struct Case {
        const char* what;
        HistoryFilter filter;
        std::vector<int> expected;
    };
    // Starts from a default filter, which matches every row, and lets each case's lambda set only
    // the fields it tests.
    auto with = [](auto set) {
        HistoryFilter filter;
        set(filter);
        return filter;
    };
    const Case cases[] = {
        {"none", {}, {7, 6, 5, 4, 3, 2, 1, 0}},
        {"since, inclusive", with([](auto& f) { f.sinceMs = kDay + kHour; }), {7, 6, 5, 4, 3, 2}},
        {"until, exclusive", with([](auto& f) { f.untilMs = kDay + kHour; }), {1, 0}},
        {"an hour",
         with([](auto& f) {
             // The hour is half-open: row 2, at exactly kDay + kHour, is in, and row 5, at exactly
             // kDay + 2 * kHour, is out.
             f.sinceMs = kDay + kHour;
             f.untilMs = kDay + 2 * kHour;
         }),
         {4, 3, 2}},
        {"station", with([](auto& f) { f.station = "station-b"; }), {4, 2}},
        {"port, exact: 1-1.1 is not 1-1.10", with([](auto& f) { f.port = "1-1.1"; }), {6, 2, 0}},
        {"port pattern", with([](auto& f) { f.port = "1-1.*"; }), {6, 5, 3, 2, 1, 0}},
        {"port pattern in the middle", with([](auto& f) { f.port = "*-3"; }), {7, 4}},
        {"serial", with([](auto& f) { f.serial = "SN-1-1.2"; }), {5, 1}},
        {"outcome", with([](auto& f) { f.outcome = "failed"; }), {4, 1}},
        {"outcome running: the live process", with([](auto& f) { f.outcome = "running"; }), {6}},
        {"outcome interrupted: the gone one",
         with([](auto& f) { f.outcome = "interrupted"; }),
         {7}},
        {"package, any case",
         with([](auto& f) { f.packageSha256 = std::string(64, 'C'); }),
         {7, 6, 5, 4, 3, 2, 1, 0}},
        {"another package", with([](auto& f) { f.packageSha256 = std::string(64, 'd'); }), {}},
        {"limit", with([](auto& f) { f.limit = 3; }), {7, 6, 5}},
        {"limit after the process check",
         with([](auto& f) {
             // If the limit were applied before running rows are checked, row 7 would take the
             // single slot because it is the newest row stored as running. It would then drop out
             // as interrupted, and nothing would be left.
             f.outcome = "running";
             f.limit = 1;
         }),
         {6}},
        {"several at once",
         with([](auto& f) {
             // The fields must all match. Row 2 matches port and outcome but is on station-b, and
             // row 6 is on a 1-1.* port but is running.
             f.station = "station-a";
             f.port = "1-1.*";
             f.outcome = "updated";
         }),
         {5, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::int64_t> expected;
        // Turns row indexes into the ids that Add returned for them.
        for (int i : c.expected)
            expected.push_back(ids_[static_cast<std::size_t>(i)]);
        EXPECT_EQ(Listed(c.filter), expected);
    }
}

TEST_F(QueryTest, SummaryCountsOutcomesPortsReasonsAndHours) {
    // With no filter, the updated rows are 0, 2 and 5 and the failed rows are 1 and 4. Port 2-3
    // holds rows 4 and 7, and port 1-1.1 holds rows 0, 2 and 6.
    const auto summary = Summarize(*store_, {}, PidOneAlive);
    ASSERT_TRUE(summary.ok()) << summary.error().message;
    const HistorySummary& s = summary.value();
    EXPECT_EQ(s.all.total, 8u);
    const std::map<std::string, std::uint64_t> results = {
        {"updated", 3}, {"failed", 2}, {"gave-up", 1}, {"running", 1}, {"interrupted", 1}};
    EXPECT_EQ(s.all.byResult, results);
    ASSERT_EQ(s.byPort.count("2-3"), 1u);
    EXPECT_EQ(s.byPort.at("2-3").total, 2u);
    EXPECT_EQ(s.byPort.at("2-3").byResult,
              (std::map<std::string, std::uint64_t>{{"failed", 1}, {"interrupted", 1}}));
    EXPECT_EQ(s.byPort.at("1-1.1").byResult,
              (std::map<std::string, std::uint64_t>{{"updated", 2}, {"running", 1}}));
    // Failed twice at the same step with the same text: one reason counted twice, first.
    ASSERT_EQ(s.reasons.size(), 2u);
    EXPECT_EQ(s.reasons[0].result, "failed");
    EXPECT_EQ(s.reasons[0].step, "erase");
    EXPECT_EQ(s.reasons[0].count, 2u);
    EXPECT_EQ(s.reasons[1].result, "gave-up");
    // Buckets start on hour boundaries. Hour 0 holds rows 0 and 1, of which only row 0 is updated,
    // and hour 2 holds rows 5, 6 and 7.
    ASSERT_EQ(s.hours.size(), 3u);
    EXPECT_EQ(s.hours[0].startMs, kDay);
    EXPECT_EQ(s.hours[0].attempts, 2u);
    EXPECT_EQ(s.hours[0].updated, 1u);
    EXPECT_EQ(s.hours[2].attempts, 3u);
}

// Running and interrupted rows are told apart only by their processes: a filter on one of them
// must not count the other.
TEST_F(QueryTest, SummaryOfRunningOrInterruptedRowsCountsOnlyThose) {
    for (const char* outcome : {"running", "interrupted"}) {
        SCOPED_TRACE(outcome);
        HistoryFilter filter;
        filter.outcome = outcome;
        // Filtering on running keeps only row 6, and filtering on interrupted keeps only row 7.
        // Each is one row on one port in the third hour, with no failure reason.
        const HistorySummary s = Summarize(*store_, filter, PidOneAlive).value();
        EXPECT_EQ(s.all.total, 1u);
        EXPECT_EQ(s.all.byResult, (std::map<std::string, std::uint64_t>{{outcome, 1}}));
        EXPECT_EQ(s.byPort.size(), 1u);
        ASSERT_EQ(s.hours.size(), 1u);
        EXPECT_EQ(s.hours[0].attempts, 1u);
        EXPECT_TRUE(s.reasons.empty());
    }
}

}  // namespace
}  // namespace updater::history
