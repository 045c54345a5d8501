// The cost of the line's record.
//
// recording: one attempt recorded as a run records it (a "running" row committed, then
// completed; each commit synced to the disk), against one whole update_direct update of a 1 MiB
// package on an emulated device in virtual time, where only the host's own work takes time
// (goal: under 1 %), and against the same update on the real clock (about 20 s); and what the
// two commits would cost unsynced, which is what giving up a row's safety from a power loss
// would save.
//
// queries: `history --summary` and filtered listings over a store of 1,000,000 rows (goal: under
// 1 s each).
//
// sync: 10,000 rows sent to the shared PostgreSQL record at the URL of UPDATER_TEST_PG_URL (the
// private server of scripts/test.sh: `bash scripts/pg-test-server.sh start DIR` prints one);
// skipped without it.
//
//   history_bench [ROWS]     (ROWS: the size of the query store, 1000000 by default)

#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/clock/virtual_clock.h"
#include "app/window_services/recording_window_services.h"
#include "device/hid_link.h"
#include "device/instance_marker/process_local_markers.h"
#include "emulator/emulator_backend.h"
#include "emulator/emulator_bus.h"
#include "engine/package_load_report.h"
#include "engine/update_engine.h"
#include "history/attempt_recorder.h"
#include "history/history_store.h"
#include "history/process_identity.h"
#include "history/shared_record.h"
#include "history/utc_time.h"
#include "package/package_loader.h"
#include "package/package_writer.h"
#include "tests/support/noise_bytes.h"

namespace {

using namespace updater;
using namespace updater::history;
using Steady = std::chrono::steady_clock;

// The goals are only compared and printed as met or MISSED; neither changes the exit code.
constexpr double kRecordingGoalPercent = 1.0;
constexpr double kQueryGoalMs = 1000;
// Not measured by this bench: a fixed figure, used only as the divisor of the real-clock share.
constexpr double kRealClockUpdateMs = 20000;  // update_bench's real-clock update, about

// Elapsed steady-clock time, in fractional milliseconds.
double MsSince(Steady::time_point start) {
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

// Takes the samples by value, so sorting leaves the caller's vector alone. For an even count it
// returns the upper of the two middle values: of 4 samples, index 2. The vector must not be empty;
// callers here pass 3, 5 or 300 samples.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// mkdtemp replaces the trailing XXXXXX in place, which is why the pattern is a mutable
// std::string. Without a folder nothing can run, so the bench exits with 1.
std::filesystem::path TempFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "history_bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        std::exit(1);
    return pattern;
}

// The package every update writes.
UpdatePackage benchPackage;

// The package of update_bench: program 512 KiB, sound 256 KiB, map image 256 KiB.
void LoadPackage(const std::filesystem::path& folder) {
    // Each area starts right after the one before it: sound at the program's address plus 512 KiB,
    // the map at sound's plus 256 KiB. The map's encode length equals its data length.
    PackageRecipe recipe;
    auto& [program, sound, map] = recipe.areas;
    program.data = testing::NoiseBytes(512 * 1024, 1);
    program.address = 0x40010000;
    program.version = {'P', '1', '0', '0'};
    sound.data = testing::NoiseBytes(256 * 1024, 2);
    sound.address = program.address + 512 * 1024;
    sound.version = {'S', '2', '0', '0'};
    map.data = testing::NoiseBytes(256 * 1024 - 256, 3);
    map.address = sound.address + 256 * 1024;
    map.version = {'M', '3', '0', '0'};
    recipe.mapEncodeLength = 256 * 1024 - 256;
    KeyBlock key{};
    const auto bytes = EncodePackageFile(BuildPackageImage(recipe), key);
    const std::string file = (folder / "ORVOUpdate.Bin").string();
    // The temporary ofstream is flushed and closed at the end of this statement, before the file
    // is loaded below.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // The load report goes to a recording fake, so nothing is shown. The call is qualified because
    // this file's own LoadPackage would otherwise hide the library's. A package that fails to load
    // ends the bench with 1 before anything is timed.
    RecordingWindowServices services;
    if (!ReportPackageLoad(services, updater::LoadPackage(benchPackage, PackagePaths{file, {}}),
                           benchPackage))
        std::exit(1);
}

// One update_direct update of a fresh emulated device in virtual time: its host time in ms.
double VirtualTimeUpdateMs() {
    // The virtual clock, installed for this function's scope, lets device and link waits pass
    // without sleeping, so the steady-clock interval below holds host work only.
    VirtualClock clock(1000000);
    ScopedClock scope(clock);
    // A new bus and device for each call, so each of the five updates starts from a fresh device.
    auto bus = std::make_shared<emu::EmulatorBus>();
    bus->Plug(std::make_shared<emu::EmulatedDevice>(), CurrentClock().NowMs());
    emu::EmulatorBackend backend(bus);
    ProcessLocalMarkers markers;
    HidLink link;
    link.Attach(&backend, &markers);
    RecordingWindowServices services;
    UpdateSession session(link, benchPackage);
    UpdateEngine engine(services, Variant::Direct, session);
    // Only the update is timed; building the bus and link and closing them fall outside the
    // interval.
    const auto start = Steady::now();
    const bool updated = engine.UpdateThreadProc().updated();
    const double ms = MsSince(start);
    // The link holds pointers to the backend and markers, so it is closed and detached while they
    // still exist.
    link.Close();
    link.Attach(nullptr, nullptr);
    // A failed update leaves no valid timing, so the bench stops with 1.
    if (!updated)
        std::exit(1);
    return ms;
}

// What one attempt's two commits cost when they are not synced to the disk: the store's
// insert and completion on a connection of the bench with synchronous = NORMAL. The median of
// 300, in ms.
double UnsyncedAttemptMs(const std::filesystem::path& folder) {
    const auto path = folder / "unsynced.db";
    // The store is opened only to create its tables; the result is dropped, and the timed writes
    // go through the bench's own connection.
    HistoryStore::Open(path, HistoryStore::Access::Write);  // the schema
    sqlite3* db = nullptr;
    sqlite3_open(path.string().c_str(), &db);
    // In WAL mode, synchronous = NORMAL does not sync on each commit, only at checkpoints, which
    // is the unsynced case measured here.
    sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL", nullptr, nullptr,
                 nullptr);
    std::vector<double> attempts;
    for (int i = 0; i < 300; ++i) {
        const auto start = Steady::now();
        // Each statement runs in autocommit, so the insert and the update are two separate
        // commits.
        sqlite3_exec(db,
                     "INSERT INTO attempts (station, operator, program, program_version, variant, "
                     "emulated, port, serial, device_version, chip_id, package_name, "
                     "package_sha256, package_version, started_ms, duration_ms, result, "
                     "failed_step, text, attempt, device_number, host, pid, process_start, "
                     "signer_key_id) VALUES ('bench', '', 'update_cli', '1.2', 'direct', 1, "
                     "'1-1.1', 'EMU-0001', '', NULL, 'ORVOUpdate.Bin', 'aa', 'P100S200CM300', "
                     "1, NULL, 'running', '', '', 1, 1, 'host', 1, 't', '')",
                     nullptr, nullptr, nullptr);
        // The update completes the row just inserted, found by its rowid. The result condition
        // matches only a row still 'running' or 'interrupted'.
        const std::string complete =
            "UPDATE attempts SET result = 'updated', failed_step = '', text = 'Updata success !', "
            "duration_ms = 20000, device_version = 'P100S0200C0300', chip_id = 61206 WHERE id = " +
            std::to_string(sqlite3_last_insert_rowid(db)) +
            " AND result IN ('running', 'interrupted')";
        sqlite3_exec(db, complete.c_str(), nullptr, nullptr, nullptr);
        attempts.push_back(MsSince(start));
    }
    sqlite3_close(db);
    return Median(attempts);
}

// Times five virtual-time updates first, to give the recording share its denominator, then 300
// Begin and Complete pairs on a new store.
void Recording(const std::filesystem::path& folder) {
    LoadPackage(folder);
    std::vector<double> updates;
    for (int i = 0; i < 5; ++i)
        updates.push_back(VirtualTimeUpdateMs());

    auto store = HistoryStore::Open(folder / "record.db", HistoryStore::Access::Write);
    RunDescription run{"bench",         "",   "update_cli",     "1.2",
                       "direct",        true, "ORVOUpdate.Bin", std::string(64, 'a'),
                       "P100S200CM300", ""};
    StoreRecorder recorder(*store.value(), run, CurrentProcess(), UtcNowMs);
    std::vector<double> attempts;
    // std::clock counts processor time, not wall time. Comparing it with the wall-clock median
    // separates computation from waiting.
    const std::clock_t cpuStart = std::clock();
    for (int i = 0; i < 300; ++i) {
        const auto start = Steady::now();
        const auto id = recorder.Begin({"1-1.1", "EMU-0001", 1, static_cast<std::uint32_t>(i)});
        recorder.Complete(id.value(), UpdateOutcome::Updated("Updata success !"), 20000);
        attempts.push_back(MsSince(start));
    }
    // Total CPU time over all attempts divided by their count, so it is a mean, unlike the wall
    // median: 150 ms of CPU over 300 attempts gives 0.5 ms.
    const double cpu = 1000.0 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC /
                       static_cast<double>(attempts.size());
    const double attempt = Median(attempts);
    const double update = Median(updates);
    // Example: a 0.6 ms attempt against a 120 ms update gives 0.50 %, which meets the 1 % goal.
    const double percent = 100.0 * attempt / update;
    std::printf(
        "recording: %.3f ms per attempt (median of %zu; two commits, each synced to the "
        "disk), of which %.3f ms CPU time\n",
        attempt, attempts.size(), cpu);
    std::printf("  a virtual-time update of a 1 MiB package: %.2f ms host time (median of %zu)\n",
                update, updates.size());
    std::printf("  recording / virtual-time update: %.2f %% (goal < %.0f %%: %s)\n", percent,
                kRecordingGoalPercent, percent < kRecordingGoalPercent ? "met" : "MISSED");
    std::printf("  recording CPU time / virtual-time update: %.2f %%\n", 100.0 * cpu / update);
    // Against the fixed 20 s figure, 0.6 ms per attempt gives 0.0030 %.
    std::printf("  recording / real-clock update (~%.0f s): %.4f %%\n", kRealClockUpdateMs / 1000,
                100.0 * attempt / kRealClockUpdateMs);
    // Measured after the synced run, in the same folder but in a separate database file.
    const double unsynced = UnsyncedAttemptMs(folder);
    std::printf(
        "  the same two commits unsynced (synchronous = NORMAL, which a power loss may undo): "
        "%.3f ms, %.2f %% of the virtual-time update\n",
        unsynced, 100.0 * unsynced / update);
}

// A store of `rows` rows as a line would make them: 16 ports, a row every 3.6 s, one in ten
// failed at one of four steps, ten packages, serials unique per device.
void FillStore(const std::filesystem::path& path, long rows, const std::string& stationPrefix,
               bool sent) {
    HistoryStore::Open(path, HistoryStore::Access::Write);  // the schema
    sqlite3* db = nullptr;
    sqlite3_open(path.string().c_str(), &db);
    // synchronous = OFF and one transaction around every insert keep a million-row fill short. The
    // store is only read afterwards, so its durability does not matter.
    sqlite3_exec(db, "PRAGMA synchronous = OFF; BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    // Prepared once and rebound for each row. Parameter 10 fills the sent column, so one fill
    // serves both the query store and the sync store.
    sqlite3_prepare_v2(db,
                       "INSERT INTO attempts (station, operator, program, program_version, "
                       "variant, emulated, port, serial, device_version, chip_id, package_name, "
                       "package_sha256, package_version, started_ms, duration_ms, result, "
                       "failed_step, text, attempt, device_number, host, pid, process_start, "
                       "sent) VALUES (?1, '', 'update_cli', '1.2', 'handshake', 0, ?2, ?3, "
                       "'P100S0200C0300', 61206, 'ORVOUpdate.Bin', ?4, 'P101S0201C0301', ?5, "
                       "20500, ?6, ?7, ?8, 1, ?9, 'host', 1, 't', ?10)",
                       -1, &insert, nullptr);
    const char* steps[] = {"erase", "write", "reconnect", "records"};
    const std::int64_t start = *ParseUtc("2025-01-01");
    for (long i = 0; i < rows; ++i) {
        // One row in ten fails: rows 7, 17, 27 and so on. The step then cycles by (i / 10) % 4, so
        // row 7 fails at erase, 17 at write, 27 at reconnect, 37 at records and 47 at erase again.
        const bool failed = i % 10 == 7;
        // Five stations by i % 5 and sixteen ports, 1-1.1 to 1-1.16, by i % 16 + 1: row 20 is
        // station 0 on port 1-1.5.
        const std::string station = stationPrefix + std::to_string(i % 5);
        const std::string port = "1-1." + std::to_string(i % 16 + 1);
        const std::string serial = "SN" + std::to_string(i);
        // Ten digests that differ only in their last character, chosen by i % 10. The package
        // query asks for the one ending in 3, one row in ten.
        const std::string sha = std::string(63, 'a') + std::to_string(i % 10);
        const std::string step = failed ? steps[(i / 10) % 4] : "";
        const std::string text =
            failed ? "Updata faile,please connect usb cable to device !" : "Updata success !";
        // SQLITE_TRANSIENT makes SQLite copy each string, because the locals die at the end of the
        // iteration. The result literals below have static storage, so SQLITE_STATIC is enough for
        // them.
        sqlite3_bind_text(insert, 1, station.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, port.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, serial.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, sha.c_str(), -1, SQLITE_TRANSIENT);
        // started_ms advances by 3600 per row, so rows are 3.6 s apart. A million rows span about
        // 41.7 days, and a full day inside that span holds 86 400 000 / 3600 = 24 000 rows.
        sqlite3_bind_int64(insert, 5, start + i * 3600);
        sqlite3_bind_text(insert, 6, failed ? "failed" : "updated", -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 7, step.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 8, text.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 9, i + 1);
        sqlite3_bind_int(insert, 10, sent ? 1 : 0);
        sqlite3_step(insert);
        // Reset readies the statement for the next row; the next iteration binds all ten
        // parameters again.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    // ANALYZE after the commit stores the statistics the query planner reads.
    sqlite3_exec(db, "COMMIT; ANALYZE", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// A liveness check that reports every recorded process as gone.
ProcessState NoneRunning(const ProcessIdentity&) {
    return ProcessState::Gone;
}

// Fills a store of `rows` rows marked as sent, then times each query three times on a read-only
// connection and prints the median against the goal.
void Queries(const std::filesystem::path& folder, long rows) {
    const auto path = folder / "line.db";
    const auto filling = Steady::now();
    FillStore(path, rows, "station-", true);
    std::printf("queries over %ld rows (made in %.1f s):\n", rows, MsSince(filling) / 1000);
    auto store = HistoryStore::Open(path, HistoryStore::Access::Read);
    const std::int64_t day = *ParseUtc("2025-01-20");
    struct Query {
        const char* what;
        std::function<std::size_t()> run;
    };
    // Each lambda copies its filter but refers to store, which lives until Queries returns, after
    // every query has run.
    auto list = [&](HistoryFilter filter) {
        return [&store, filter] {
            return ListRows(*store.value(), filter, NoneRunning).value().size();
        };
    };
    HistoryFilter newest;
    newest.limit = 50;
    HistoryFilter portFailed;
    portFailed.port = "1-1.7";
    portFailed.outcome = "failed";
    portFailed.limit = 100;
    HistoryFilter oneDay;
    oneDay.sinceMs = day;
    oneDay.untilMs = day + 86'400'000;
    HistoryFilter serial;
    // The serial of the middle row, which exists for any positive row count: with 1 000 000 rows
    // it is SN500000.
    serial.serial = "SN" + std::to_string(rows / 2);
    HistoryFilter stationPattern;
    stationPattern.station = "station-3";
    stationPattern.port = "1-1.1*";
    stationPattern.limit = 100;
    HistoryFilter package;
    package.packageSha256 = std::string(63, 'a') + "3";
    package.limit = 100;
    // summaryDay is a copy, and the lambda copies it again before setting the port, so oneDay,
    // which list(oneDay) uses, keeps no port.
    HistoryFilter summaryDay = oneDay;
    const Query queries[] = {
        {"history --summary (every row)",
         [&] { return Summarize(*store.value(), {}, NoneRunning).value().all.total; }},
        {"history --summary --port 1-1.* --since --until (a day)",
         [&] {
             HistoryFilter f = summaryDay;
             f.port = "1-1.*";
             return Summarize(*store.value(), f, NoneRunning).value().all.total;
         }},
        {"history --limit 50", list(newest)},
        {"history --port 1-1.7 --outcome failed --limit 100", list(portFailed)},
        {"history --since/--until (a day)", list(oneDay)},
        {"history --serial", list(serial)},
        {"history --station --port 1-1.1* --limit 100", list(stationPattern)},
        {"history --package-sha256 --limit 100", list(package)},
    };
    for (const Query& query : queries) {
        std::vector<double> times;
        std::size_t count = 0;
        for (int i = 0; i < 3; ++i) {
            const auto start = Steady::now();
            // Only the last run's count is printed; the read-only store gives the same count each
            // time.
            count = query.run();
            times.push_back(MsSince(start));
        }
        const double ms = Median(times);
        std::printf("  %-55s %8.1f ms (%zu rows) (goal < %.0f ms: %s)\n", query.what, ms, count,
                    kQueryGoalMs, ms < kQueryGoalMs ? "met" : "MISSED");
    }
}

// Runs only when UPDATER_TEST_PG_URL is set and not empty. It fills a store with 10 000 unsent
// rows and times one call that sends them all.
void Sync(const std::filesystem::path& folder) {
    const char* url = std::getenv("UPDATER_TEST_PG_URL");
    if (url == nullptr || *url == '\0') {
        std::printf("sync: skipped, UPDATER_TEST_PG_URL names no PostgreSQL server\n");
        return;
    }
    constexpr int kRows = 10'000;
    // The station prefix includes this process's id, so runs against one shared server write
    // different station names.
    FillStore(folder / "sync.db", kRows, "bench-" + std::to_string(getpid()) + "-", false);
    auto store = HistoryStore::Open(folder / "sync.db", HistoryStore::Access::Write);
    const auto start = Steady::now();
    const auto sent =
        SendUnsentRows(*store.value(), url, {std::chrono::seconds(10), std::chrono::seconds(60)});
    const double ms = MsSince(start);
    // A failure is printed and the bench goes on; the exit code stays 0.
    if (!sent) {
        std::printf("sync: failed: %s\n", sent.error().message.c_str());
        return;
    }
    // Example: 10 000 rows in 2 500 ms print 4000 rows/s.
    std::printf("sync: %lld rows in %.0f ms: %.0f rows/s\n", static_cast<long long>(sent.value()),
                ms, static_cast<double>(sent.value()) * 1000.0 / ms);
}

}  // namespace

int main(int argc, char** argv) {
    // atol turns a non-numeric argument into 0, which makes an empty query store.
    const long rows = argc > 1 ? std::atol(argv[1]) : 1'000'000;
    const auto folder = TempFolder();
    Recording(folder);
    Queries(folder, rows);
    Sync(folder);
    // Reached only when no step has exited early; removes every store and the package file
    // together.
    std::filesystem::remove_all(folder);
    return 0;
}
