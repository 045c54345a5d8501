/*
 * Checks that the history store neither loses nor tears rows when many threads and several
 * processes write it at once, and that a process killed mid-attempt leaves a readable store with
 * an interrupted row. Each writer derives a row's text, serial and device number from one index,
 * so ExpectEveryRowOnceAndWhole can spot a missing, doubled or mixed row. IntegrityCheck then asks
 * SQLite itself about the file. The process tests spawn history_writer with posix_spawn and are
 * left out on Windows.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>
#include <thread>

#ifndef _WIN32
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

#include "history/attempt_recorder.h"
#include "history/process_identity.h"
#include "history/tests/history_fixture.h"

namespace updater::history {
namespace {

using testing::StoreTest;

std::string IntegrityCheck(const std::filesystem::path& path) {
    sqlite3* db = nullptr;
    std::string result;
    if (sqlite3_open_v2(path.string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            result = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return result;
}

// Every row whose text is "TAG-i" for the writers' tags and i below `rows`, complete, each
// exactly once and whole: the serial and the device number written at its start belong to the
// same i as the text written at its end.
void ExpectEveryRowOnceAndWhole(HistoryStore& store, const std::vector<std::string>& tags,
                                int rows) {
    const auto listed =
        ListRows(store, {}, [](const ProcessIdentity&) { return ProcessState::Gone; });
    ASSERT_TRUE(listed.ok()) << listed.error().message;
    std::set<std::string> seen;
    for (const HistoryRow& row : listed.value()) {
        EXPECT_EQ(row.result, "updated");
        EXPECT_EQ(row.serial, "SERIAL-" + row.text);
        // The index is the text after the last '-': "port3-7" gives 7, so that row's device number
        // must be 8 and its serial "SERIAL-port3-7".
        const std::string number = row.text.substr(row.text.rfind('-') + 1);
        EXPECT_EQ(row.deviceNumber, std::stoul(number) + 1);
        EXPECT_TRUE(seen.insert(row.text).second) << row.text << " twice";
    }
    // Together with the per-tag check below, this rejects extra rows as well as missing ones.
    EXPECT_EQ(seen.size(), tags.size() * static_cast<std::size_t>(rows));
    for (const std::string& tag : tags) {
        for (int i = 0; i < rows; ++i)
            EXPECT_EQ(seen.count(tag + "-" + std::to_string(i)), 1u) << tag << "-" << i;
    }
}

void WriteRows(HistoryStore& store, const std::string& tag, int rows) {
    RunDescription run;
    run.station = "threads";
    StoreRecorder recorder(store, run, CurrentProcess(), [] { return std::int64_t{1}; });
    for (int i = 0; i < rows; ++i) {
        const std::string text = tag + "-" + std::to_string(i);
        // Ports cycle over 1-1.1 to 1-1.16, and i + 1 here is what the check later expects as the
        // device number.
        const auto id = recorder.Begin({"1-1." + std::to_string(i % 16 + 1), "SERIAL-" + text, 1,
                                        static_cast<std::uint32_t>(i + 1)});
        ASSERT_TRUE(id.ok()) << id.error().message;
        const auto done = recorder.Complete(id.value(), UpdateOutcome::Updated(text), i);
        ASSERT_TRUE(done.ok()) << done.error().message;
    }
}

// Sixteen ports of one run share a store object; four more threads have stores of their own,
// as other runs would.
TEST_F(StoreTest, ManyThreadsWriteAtOnceWithoutALostOrTornRow) {
    // The store opened first is shared by the sixteen port threads and is also the one read at the
    // end.
    auto shared = OpenStore();
    constexpr int kRows = 25;
    std::vector<std::string> tags;
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
        tags.push_back("port" + std::to_string(t));
        threads.emplace_back([&, tag = tags.back()] { WriteRows(*shared, tag, kRows); });
    }
    for (int t = 0; t < 4; ++t) {
        tags.push_back("own" + std::to_string(t));
        threads.emplace_back([&, tag = tags.back()] {
            // Each own store opens the same path_; if the open fails, OpenStore has already
            // reported it.
            auto own = OpenStore();
            if (own)
                WriteRows(*own, tag, kRows);
        });
    }
    for (auto& thread : threads)
        thread.join();
    // 20 tags of 25 rows each, so 500 rows are expected.
    ExpectEveryRowOnceAndWhole(*shared, tags, kRows);
    EXPECT_EQ(IntegrityCheck(path_), "ok");
}

#ifndef _WIN32
// A child process running history_writer with `arguments`; its standard output in `out`.
struct Writer {
    pid_t pid = -1;
    int out = -1;
};

Writer StartWriter(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {HISTORY_WRITER_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (auto& argument : argv)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    int pipe[2];
    // On failure pid stays -1, which the tests assert against.
    if (::pipe(pipe) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe's write end and the child closes the read end.
    // The parent closes its own write copy so that reading ends when the child does.
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe[0]);
    Writer writer;
    if (posix_spawn(&writer.pid, pointers[0], &actions, nullptr, pointers.data(), environ) != 0)
        writer.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(pipe[1]);
    writer.out = pipe[0];
    return writer;
}

int WaitFor(const Writer& writer) {
    int status = 0;
    waitpid(writer.pid, &status, 0);
    close(writer.out);
    // Shell-style status: the exit code, or 128 plus the signal number for a killed child.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(StoreTest, SeveralProcessesWriteAtOnceWithoutALostOrTornRow) {
    OpenStore();  // made once, so that the writers race only at writing
    constexpr int kRows = 40;
    std::vector<std::string> tags;
    std::vector<Writer> writers;
    for (int p = 0; p < 6; ++p) {
        tags.push_back("process" + std::to_string(p));
        writers.push_back(StartWriter({path_.string(), tags.back(), std::to_string(kRows)}));
        ASSERT_GT(writers.back().pid, 0);
    }
    for (const Writer& writer : writers)
        EXPECT_EQ(WaitFor(writer), 0);
    // 6 writers of 40 rows each, so 240 rows are read, through a store opened afresh.
    ExpectEveryRowOnceAndWhole(*OpenStore(), tags, kRows);
    EXPECT_EQ(IntegrityCheck(path_), "ok");
}

// A process killed with SIGKILL while its attempt runs leaves a store that opens and reads, with
// its row interrupted.
TEST_F(StoreTest, AProcessKilledDuringAnAttemptLeavesAnInterruptedRow) {
    const Writer writer = StartWriter({path_.string(), "killed", "1", "--hang"});
    ASSERT_GT(writer.pid, 0);
    // Six bytes, so the five read stay NUL-terminated for EXPECT_STREQ.
    char ready[6] = {};
    ASSERT_EQ(read(writer.out, ready, 5), 5);  // the row is committed
    EXPECT_STREQ(ready, "ready");
    kill(writer.pid, SIGKILL);
    EXPECT_EQ(WaitFor(writer), 128 + SIGKILL);

    EXPECT_EQ(IntegrityCheck(path_), "ok");
    auto store = OpenStore();
    ASSERT_TRUE(store);
    // CheckProcess finds the killed writer gone, so its still-running row lists as interrupted
    // before anything writes that. MarkInterrupted then records it and counts exactly one row.
    const auto rows = ListRows(*store, {}, CheckProcess).value();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].result, "interrupted");
    EXPECT_EQ(rows[0].serial, "SERIAL-HANG");
    EXPECT_EQ(rows[0].process.pid, writer.pid);
    EXPECT_EQ(store->MarkInterrupted(CheckProcess).value(), 1);
}
#endif

}  // namespace
}  // namespace updater::history
