/*
 * Pushes the local store's completed attempts into a PostgreSQL table and reads that table back.
 * Every route first connects and runs the schema script through ConnectWithSchema. SendAll then
 * pulls unsent rows from the store in batches, and SendRows inserts each batch as one multi-row
 * INSERT, works out which rows the server now holds as this store's, and marks those sent.
 * ThreadSync runs these passes on a thread of its own, woken by RowCompleted and stopped by
 * Finish; pending_, idle_, finishing_ and report_ are shared under one mutex, and the stop flag is
 * also watched by the connection's waits. SendUnsentRows does one blocking send, and
 * OpenSharedRecord wraps a connection as a SqlSource.
 */
#include "history/shared_record.h"

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "history/history_query.h"
#include "history/history_store.h"
#include "history/shared/pg_connection.h"

namespace updater::history {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Rows per INSERT: at most 26 parameters each, well below the protocol's 65535.
constexpr std::size_t kBatchRows = 200;

// Made once per connection; the advisory lock keeps two stations that start at once from
// making it side by side (CREATE ... IF NOT EXISTS alone is not safe against that).
constexpr const char* kSharedSchema = R"sql(
BEGIN;
SELECT pg_advisory_xact_lock(4160501);
CREATE TABLE IF NOT EXISTS updater_attempts (
    station TEXT NOT NULL,
    local_id BIGINT NOT NULL,
    store_id TEXT NOT NULL,
    operator TEXT NOT NULL,
    program TEXT NOT NULL,
    program_version TEXT NOT NULL,
    variant TEXT NOT NULL,
    emulated INTEGER NOT NULL,
    port TEXT NOT NULL,
    serial TEXT NOT NULL,
    device_version TEXT NOT NULL,
    chip_id INTEGER,
    package_name TEXT NOT NULL,
    package_sha256 TEXT NOT NULL,
    package_version TEXT NOT NULL,
    started_ms BIGINT NOT NULL,
    duration_ms BIGINT,
    result TEXT NOT NULL,
    failed_step TEXT NOT NULL,
    text TEXT NOT NULL,
    attempt INTEGER NOT NULL,
    device_number INTEGER NOT NULL,
    host TEXT NOT NULL,
    pid BIGINT NOT NULL,
    process_start TEXT NOT NULL,
    signer_key_id TEXT NOT NULL DEFAULT '',
    received_at TIMESTAMPTZ NOT NULL DEFAULT now(),
    PRIMARY KEY (station, local_id)
);
CREATE INDEX IF NOT EXISTS updater_attempts_started ON updater_attempts (started_ms);
CREATE INDEX IF NOT EXISTS updater_attempts_port ON updater_attempts (port, started_ms);
CREATE INDEX IF NOT EXISTS updater_attempts_serial ON updater_attempts (serial, started_ms);
CREATE INDEX IF NOT EXISTS updater_attempts_package ON updater_attempts (package_sha256, started_ms);
CREATE INDEX IF NOT EXISTS updater_attempts_result ON updater_attempts (result, started_ms);
-- A table made before the column was: it gets it now.
ALTER TABLE updater_attempts ADD COLUMN IF NOT EXISTS signer_key_id TEXT NOT NULL DEFAULT '';
COMMIT;
)sql";

// There are twenty-six columns, matched position by position by kCasts and by the values vector in
// SendRows; received_at is left to its server default. A column added here must be added at the
// same place in both.
constexpr const char* kInsertColumns =
    "station, local_id, store_id, operator, program, program_version, variant, emulated, port, "
    "serial, device_version, chip_id, package_name, package_sha256, package_version, started_ms, "
    "duration_ms, result, failed_step, text, attempt, device_number, host, pid, process_start, "
    "signer_key_id";
// The casts of the columns above, in order.
constexpr const char* kCasts[] = {
    "text", "bigint", "text",    "text",    "text", "text",   "text",   "integer", "text",
    "text", "text",   "integer", "text",    "text", "text",   "bigint", "bigint",  "text",
    "text", "text",   "integer", "integer", "text", "bigint", "text",   "text"};

// `text` as valid UTF-8 without NUL, which the server insists on: each byte that does not belong
// to a well-formed sequence becomes U+FFFD.
std::string Utf8Text(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // The lead byte gives the expected length, and 0 means it can never start a sequence: NUL,
        // a stray continuation byte 0x80–0xBF, the overlong leads 0xC0 and 0xC1, and 0xF5 and
        // above.
        std::size_t length = 0;
        if (byte >= 0x01 && byte < 0x80)
            length = 1;
        else if (byte >= 0xC2 && byte <= 0xDF)
            length = 2;
        else if (byte >= 0xE0 && byte <= 0xEF)
            length = 3;
        else if (byte >= 0xF0 && byte <= 0xF4)
            length = 4;
        // A sequence cut off by the end of the input fails here, and each of its bytes is then
        // replaced on its own, so a trailing "\xE2\x82" becomes two U+FFFD.
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k)
            valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        // These are the second-byte limits: E0 below A0 and F0 below 90 would be overlong
        // encodings, ED from A0 would encode a UTF-16 surrogate, and F4 from 90 would go past
        // U+10FFFF.
        if (valid && length == 3) {
            const auto second = static_cast<unsigned char>(text[i + 1]);
            valid = !(byte == 0xE0 && second < 0xA0) && !(byte == 0xED && second >= 0xA0);
        } else if (valid && length == 4) {
            const auto second = static_cast<unsigned char>(text[i + 1]);
            valid = !(byte == 0xF0 && second < 0x90) && !(byte == 0xF4 && second >= 0x90);
        }
        // Only the lead byte is dropped on failure, so the bytes after it are examined again as
        // possible leads; "\xC3(" gives one U+FFFD followed by the kept "(".
        if (valid) {
            out.append(text, i, length);
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

// Mirrors the shared table's primary key (station, local_id); the defaulted comparison orders by
// station, then by local id, so it can sit in a std::set.
struct RowKey {
    std::string station;
    std::int64_t localId = 0;
    auto operator<=>(const RowKey&) const = default;
};

// Sends `rows` in batches; the rows the shared record holds afterwards (sent now, or by an
// earlier run that stopped before it could mark them) are marked sent in `store`.
HistoryResult<std::int64_t> SendRows(PgConnection& connection, HistoryStore& store,
                                     const std::vector<HistoryRow>& rows,
                                     std::chrono::milliseconds statementTimeout) {
    // The whole batch goes out as one statement. Each non-NULL value is bound as the next $N with
    // its column's cast, and NULL is written as a literal, so numbering runs on across rows. If
    // row 0 has no chip id, it uses $1..$25 and row 1 starts at $26. At 26 bound values per row,
    // 200 rows stay at 5200 parameters at most.
    SqlQuery insert;
    insert.text = std::string("INSERT INTO updater_attempts (") + kInsertColumns + ") VALUES ";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const HistoryRow& row = rows[r];
        // The order is that of kInsertColumns and kCasts. Every text passes through Utf8Text
        // except the store id, the row id becomes local_id, and flags and small integers are
        // widened to int64 to fit SqlValue.
        const std::vector<std::optional<SqlValue>> values = {
            Utf8Text(row.station),
            row.id,
            store.storeId(),
            Utf8Text(row.operatorName),
            Utf8Text(row.program),
            Utf8Text(row.programVersion),
            Utf8Text(row.variant),
            std::int64_t{row.emulated},
            Utf8Text(row.port),
            Utf8Text(row.serial),
            Utf8Text(row.deviceVersion),
            row.chipId ? std::optional<SqlValue>(std::int64_t{*row.chipId}) : std::nullopt,
            Utf8Text(row.packageName),
            Utf8Text(row.packageSha256),
            Utf8Text(row.packageVersion),
            row.startedMs,
            row.durationMs ? std::optional<SqlValue>(*row.durationMs) : std::nullopt,
            Utf8Text(row.result),
            Utf8Text(row.failedStep),
            Utf8Text(row.text),
            std::int64_t{row.attempt},
            std::int64_t{row.deviceNumber},
            Utf8Text(row.process.host),
            row.process.pid,
            Utf8Text(row.process.startToken),
            Utf8Text(row.signerKeyId)};
        insert.text += r == 0 ? "(" : ", (";
        for (std::size_t c = 0; c < values.size(); ++c) {
            insert.text += c == 0 ? "" : ", ";
            insert.text += values[c]
                               ? insert.Bind(SqlDialect::Postgres, *values[c]) + "::" + kCasts[c]
                               : std::string("NULL");
        }
        insert.text += ")";
    }
    // DO NOTHING returns no row for a key already present, so RETURNING lists only the rows this
    // statement inserted; the others are looked up one by one below.
    insert.text += " ON CONFLICT (station, local_id) DO NOTHING RETURNING station, local_id";
    const auto inserted =
        connection.Exec(insert.text, insert.params, SteadyClock::now() + statementTimeout);
    if (!inserted)
        return inserted.error();
    // Keys come back as the server stored them, that is after Utf8Text, which is why the lookup
    // below converts row.station the same way.
    std::set<RowKey> held;
    PgResult& result = *inserted.value();
    for (int i = 0; i < result.rows(); ++i) {
        result.SetRow(i);
        held.insert({result.Text(0), result.Int(1)});
    }
    // A row the server had already is ours when our store sent it before; a row of the same key
    // from another store is another attempt, and ours is kept back with an error.
    std::vector<std::int64_t> sent;
    std::optional<HistoryError> clash;
    for (const HistoryRow& row : rows) {
        if (held.count({Utf8Text(row.station), row.id}) != 0) {
            sent.push_back(row.id);
            continue;
        }
        // One query is made per conflicting row; a result other than exactly one row with this
        // store's id counts as a clash too.
        const auto existing = connection.Exec(
            "SELECT store_id FROM updater_attempts WHERE station = $1::text AND local_id = "
            "$2::bigint",
            {Utf8Text(row.station), row.id}, SteadyClock::now() + statementTimeout);
        if (!existing)
            return existing.error();
        PgResult& found = *existing.value();
        if (found.rows() == 1 && found.Text(0) == store.storeId()) {
            sent.push_back(row.id);
        } else if (!clash) {
            // Only the first clash is reported; later clashing rows are still skipped and stay
            // unsent.
            clash = HistoryError{
                HistoryErrorKind::Sync,
                "the shared record holds another store's row " + std::to_string(row.id) +
                    " of station \"" + row.station +
                    "\": give each station a name of its own (--station); the row stays unsent"};
        }
    }
    // Rows found held are marked even when a clash is reported, so they do not come back in the
    // next batch. The error then ends SendAll's loop while the clashing row stays unsent.
    if (const HistoryStatus marked = store.MarkSent(sent); !marked)
        return marked.error();
    if (clash)
        return *clash;
    // Counts every row of this batch the server holds as this store's, including rows found there
    // from before, not only those inserted now.
    return static_cast<std::int64_t>(sent.size());
}

// Sends every unsent row over `connection`, batch by batch.
HistoryResult<std::int64_t> SendAll(PgConnection& connection, HistoryStore& store,
                                    std::chrono::milliseconds statementTimeout) {
    // The loop ends when Unsent returns no row, or at the first error. Batches marked before an
    // error stay marked, though the running total is not returned then.
    std::int64_t total = 0;
    for (;;) {
        const auto rows = store.Unsent(kBatchRows);
        if (!rows)
            return rows.error();
        if (rows.value().empty())
            return total;
        const auto sent = SendRows(connection, store, rows.value(), statementTimeout);
        if (!sent)
            return sent.error();
        total += sent.value();
    }
}

// The connect deadline covers only connecting, and the schema script gets a fresh statement
// timeout afterwards. If either fails, the error is returned and the connection, if one was made,
// is dropped.
HistoryResult<std::unique_ptr<PgConnection>> ConnectWithSchema(const std::string& url,
                                                               SyncTimeouts timeouts,
                                                               const std::atomic<bool>* stop) {
    auto connection =
        PgConnection::Connect(url, SteadyClock::now() + timeouts.connect, stop, timeouts.statement);
    if (!connection)
        return connection.error();
    if (const HistoryStatus made =
            connection.value()->ExecScript(kSharedSchema, SteadyClock::now() + timeouts.statement);
        !made)
        return made.error();
    return std::move(connection.value());
}

HistoryError BadUrl(const std::string& url) {
    return {HistoryErrorKind::Sync,
            "\"" + url + "\" is not a PostgreSQL URL (postgresql://HOST/DATABASE)"};
}

// Passes run only on thread_, one at a time; callers only set flags under mutex_ and notify wake_.
class ThreadSync final : public SharedRecordSync {
  public:
    ThreadSync(HistoryStore& store, std::string url, SyncTimeouts timeouts)
        : store_(store), url_(std::move(url)), timeouts_(timeouts), thread_([this] { Run(); }) {}

    ~ThreadSync() override { Finish(std::chrono::milliseconds(0)); }

    // A row completed while a pass runs sets pending_ again, so one more pass follows. Notifying
    // after the lock is released lets the woken thread take the mutex at once.
    void RowCompleted() override {
        {
            std::lock_guard lock(mutex_);
            pending_ = true;
        }
        wake_.notify_all();
    }

    SyncReport Finish(std::chrono::milliseconds budget) override {
        std::unique_lock lock(mutex_);
        // A second Finish finds the thread already joined and only returns the report.
        if (thread_.joinable()) {
            // Set first so that a pass failing during the wait clears pending_ and cannot hold the
            // wait open. The wait ends early once a pass leaves nothing pending, otherwise after
            // budget; with budget 0, as from the destructor, the predicate is checked once and the
            // stop follows at once.
            finishing_ = true;
            wake_.notify_all();
            wake_.wait_for(lock, budget, [this] { return idle_ && !pending_; });
            // stop_ is also the flag the connection's waits watch, so a pass still running gives
            // up instead of running out its deadlines.
            stop_.store(true, std::memory_order_release);
            wake_.notify_all();
            // The lock is released for the join, since Run needs the mutex to see the stop and
            // return.
            lock.unlock();
            // Every wait of the thread looks at the stop at least every 50 ms.
            thread_.join();
            lock.lock();
        }
        return report_;
    }

  private:
    void Run() {
        // The connection lives only on this thread and is kept from pass to pass.
        std::unique_ptr<PgConnection> connection;
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return pending_ || stop_.load(); });
            // A stop wins over pending work, so rows not yet sent stay unsent in the store.
            if (stop_.load())
                return;
            // pending_ is cleared before the pass, so a RowCompleted during it sets it again and
            // earns another pass.
            pending_ = false;
            idle_ = false;
            // The pass runs with the mutex released, so RowCompleted and Finish never wait on the
            // network.
            lock.unlock();
            const auto sent = Pass(connection);
            lock.lock();
            // A good pass clears the error, so report_.error only ever holds a failure of the
            // latest pass.
            if (sent) {
                report_.sent += sent.value();
                report_.error.reset();
            } else {
                report_.error = sent.error();
                connection.reset();  // the next pass connects anew
                // A failed pass is tried again at the next completed row, not in a loop, and
                // not at all once the run is finishing.
                if (finishing_)
                    pending_ = false;
            }
            idle_ = true;
            // Wakes Finish, which waits for idle_ with nothing pending.
            wake_.notify_all();
        }
    }

    HistoryResult<std::int64_t> Pass(std::unique_ptr<PgConnection>& connection) {
        if (!connection) {
            // The connection gets a pointer to stop_, so its waits end when Finish raises it.
            auto made = ConnectWithSchema(url_, timeouts_, &stop_);
            if (!made)
                return made.error();
            connection = std::move(made.value());
        }
        return SendAll(*connection, store_, timeouts_.statement);
    }

    HistoryStore& store_;
    const std::string url_;
    const SyncTimeouts timeouts_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool pending_ = true;  // the rows left from earlier runs go first
    // This is true only between passes. It starts false, so Finish cannot return before the first
    // pass has ended.
    bool idle_ = false;
    // Set by Finish; after that, a failed pass clears pending_ so the wait for idle can end.
    bool finishing_ = false;
    // Atomic because PgConnection reads it through a pointer, outside mutex_.
    std::atomic<bool> stop_{false};
    // Guarded by mutex_; Finish hands back a copy.
    SyncReport report_;
    std::thread thread_;  // last: starts once everything above is made
};

// The shared record read through one connection.
class SharedRecordSource final : public SqlSource {
  public:
    SharedRecordSource(std::unique_ptr<PgConnection> connection, SyncTimeouts timeouts)
        : connection_(std::move(connection)), timeouts_(timeouts) {}

    SqlDialect dialect() const override { return SqlDialect::Postgres; }

    HistoryStatus Select(const SqlQuery& query,
                         const std::function<void(const ColumnReader&)>& row) override {
        // The whole result is fetched by one Exec under the statement timeout before any row is
        // handed on. `row` gets the same reader each time, moved to the next row, and that reader
        // only lives until Select returns.
        const auto result =
            connection_->Exec(query.text, query.params, SteadyClock::now() + timeouts_.statement);
        if (!result)
            return result.error();
        PgResult& rows = *result.value();
        for (int i = 0; i < rows.rows(); ++i) {
            rows.SetRow(i);
            row(rows);
        }
        return Done{};
    }

  private:
    std::unique_ptr<PgConnection> connection_;
    SyncTimeouts timeouts_;
};

}  // namespace

bool IsSharedRecordUrl(const std::string& url) {
    return url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0;
}

HistoryResult<std::unique_ptr<SharedRecordSync>> StartSharedRecordSync(HistoryStore& store,
                                                                       const std::string& url,
                                                                       SyncTimeouts timeouts) {
    if (!IsSharedRecordUrl(url))
        return BadUrl(url);
    // The thread starts here, and its first pass runs without any RowCompleted because pending_
    // starts true.
    return std::unique_ptr<SharedRecordSync>(std::make_unique<ThreadSync>(store, url, timeouts));
}

HistoryResult<std::int64_t> SendUnsentRows(HistoryStore& store, const std::string& url,
                                           SyncTimeouts timeouts) {
    if (!IsSharedRecordUrl(url))
        return BadUrl(url);
    // No stop flag is given, so this blocking send ends only by finishing or by its deadlines.
    const auto connection = ConnectWithSchema(url, timeouts, nullptr);
    if (!connection)
        return connection.error();
    return SendAll(*connection.value(), store, timeouts.statement);
}

HistoryResult<std::unique_ptr<SqlSource>> OpenSharedRecord(const std::string& url,
                                                           SyncTimeouts timeouts) {
    if (!IsSharedRecordUrl(url))
        return BadUrl(url);
    // Opening for reading also runs the schema script, so an empty database gets the table and
    // indexes.
    auto connection = ConnectWithSchema(url, timeouts, nullptr);
    if (!connection)
        return connection.error();
    return std::unique_ptr<SqlSource>(
        std::make_unique<SharedRecordSource>(std::move(connection.value()), timeouts));
}

}  // namespace updater::history
