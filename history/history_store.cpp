/*
 * Keeps the line's history in an SQLite file. Open makes the folder for a writer, opens the
 * database and runs Prepare, which refuses files that are not ours or are too new, switches to WAL
 * with full syncs and applies the schema steps the file lacks. Rows are added with Insert as
 * running and finished with Complete, and MarkInterrupted turns running rows whose process is gone
 * into interrupted ones. Unsent and MarkSent serve the shared record, and Select runs any bound
 * query. The connection is opened without SQLite's own mutex, so Insert, Complete,
 * MarkInterrupted, MarkSent and Select serialize their use of it through mutex_.
 */
#include "history/history_store.h"

#include <sqlite3.h>

#include <system_error>

#include "history/history_schema.h"

namespace updater::history {

namespace {

// A prepared statement, finalized with its owner.
class Statement {
  public:
    Statement(sqlite3* db, const std::string& sql) {
        if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr) !=
            SQLITE_OK) {
            // Whatever prepare left in stmt_ is released and cleared, so valid() reports the
            // failure and the destructor's finalize of a null pointer does nothing.
            sqlite3_finalize(stmt_);
            stmt_ = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    // Copying is deleted because each copy would finalize the same statement.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool valid() const { return stmt_ != nullptr; }
    sqlite3_stmt* get() const { return stmt_; }

    // A number is bound as a 64-bit integer and anything else as text. `index` counts from 1, as
    // SQLite's parameters do. SQLITE_TRANSIENT makes SQLite copy the text, so `value` need not
    // outlive the call.
    bool Bind(int index, const SqlValue& value) {
        if (const auto* number = std::get_if<std::int64_t>(&value))
            return sqlite3_bind_int64(stmt_, index, *number) == SQLITE_OK;
        const auto& text = std::get<std::string>(value);
        return sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                                 SQLITE_TRANSIENT) == SQLITE_OK;
    }
    // Binds values[0] to ?1, values[1] to ?2 and so on, and stops at the first failure.
    bool BindAll(const std::vector<SqlValue>& values) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (!Bind(static_cast<int>(i + 1), values[i]))
                return false;
        }
        return true;
    }
    // Insert and Complete use this to overwrite a placeholder with NULL when an optional value is
    // absent.
    bool BindNull(int index) { return sqlite3_bind_null(stmt_, index) == SQLITE_OK; }

  private:
    sqlite3_stmt* stmt_ = nullptr;
};

// Reads the current row of a statement through a raw pointer. It is only good until the statement
// steps again or is finalized, so a reader must not be kept past the callback it is handed to.
class StatementColumns final : public ColumnReader {
  public:
    explicit StatementColumns(sqlite3_stmt* stmt) : stmt_(stmt) {}
    // Column indexes count from 0 here, unlike the parameter indexes in Bind.
    bool IsNull(int column) const override {
        return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
    }
    // A NULL column reads as 0, so callers check IsNull first wherever NULL means absent, as for
    // chip_id and duration_ms.
    std::int64_t Int(int column) const override { return sqlite3_column_int64(stmt_, column); }
    std::string Text(int column) const override {
        // A NULL column gives "". The length is read after the text is fetched, so it counts the
        // bytes of that text, including any bytes after an embedded zero.
        const auto* text = sqlite3_column_text(stmt_, column);
        if (text == nullptr)
            return {};
        return std::string(reinterpret_cast<const char*>(text),
                           static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
    }

  private:
    sqlite3_stmt* stmt_;
};

}  // namespace

// Opens the store at `path` and prepares it; for Access::Write it also creates the store. The
// store is returned only when every check and migration has passed.
HistoryResult<std::unique_ptr<HistoryStore>> HistoryStore::Open(const std::filesystem::path& path,
                                                                Access access) {
    // SQLite takes a UTF-8 file name, so the path is converted through u8string whatever the
    // platform's native encoding is.
    const std::string name = reinterpret_cast<const char*>(path.u8string().c_str());
    if (access == Access::Write && path.has_parent_path()) {
        std::error_code error;
        std::filesystem::create_directories(path.parent_path(), error);
        if (error) {
            return HistoryError{HistoryErrorKind::Open, "cannot make the folder of the history \"" +
                                                            name + "\": " + error.message()};
        }
    }
    // A reader fails early with a plain message instead of SQLite's. An error from exists also
    // counts as no history.
    if (access == Access::Read) {
        std::error_code error;
        if (!std::filesystem::exists(path, error))
            return HistoryError{HistoryErrorKind::Open, "there is no history \"" + name + "\""};
    }
    sqlite3* db = nullptr;
    // Even a reader opens read-write, because Prepare may set WAL and migrate an older store. Only
    // a writer may create the file, and NOMUTEX leaves serialization to mutex_.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX |
                      (access == Access::Write ? SQLITE_OPEN_CREATE : 0);
    const int opened = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
    // The store owns the handle before the result is checked. Its destructor then closes the
    // connection on every early return, and Error can still read SQLite's message from it.
    std::unique_ptr<HistoryStore> store(new HistoryStore(db, name));
    if (opened != SQLITE_OK)
        return store->Error(HistoryErrorKind::Open, "cannot open the history \"" + name + "\"");
    if (const HistoryStatus prepared = store->Prepare(access); !prepared)
        return prepared.error();
    return store;
}

HistoryStore::~HistoryStore() {
    // Keeps the planner's statistics fresh as the store grows, with a bounded amount of work.
    if (writer_)
        sqlite3_exec(db_, "PRAGMA analysis_limit = 400; PRAGMA optimize", nullptr, nullptr,
                     nullptr);
    // sqlite3_close_v2 accepts a null handle and defers the close while any statement is still
    // unfinalized.
    sqlite3_close_v2(db_);
}

// Appends SQLite's last message for the connection to `what`. A null handle only arises when
// SQLite could not allocate one. A file that is not a database gets a plain sentence instead of
// SQLite's wording.
HistoryError HistoryStore::Error(HistoryErrorKind kind, const std::string& what) const {
    std::string reason = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
    if (db_ != nullptr && sqlite3_errcode(db_) == SQLITE_NOTADB)
        reason = "it is not a history database";
    return {kind, what + ": " + reason};
}

// Runs statements that return no rows and reports a failure as `kind`, with the store's path.
HistoryStatus HistoryStore::Exec(const char* sql, HistoryErrorKind kind) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        return Error(kind, "the history \"" + path_ + "\"");
    return Done{};
}

HistoryStatus HistoryStore::Prepare(Access access) {
    // The busy timeout is set first, so every later lock waits up to kBusyTimeoutMs for other
    // processes before failing. This covers the WAL switch, the migration's BEGIN IMMEDIATE and
    // the writer's test.
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    // Whatever is not one of our stores is refused before anything is changed in it.
    if (const HistoryStatus ours = CheckOwnership(); !ours)
        return ours;
    // Several writers at once without blocking readers, and every commit on the disk before it
    // returns: a row committed as running survives a power loss.
    {
        Statement wal(db_, "PRAGMA journal_mode = WAL");
        if (!wal.valid() || sqlite3_step(wal.get()) != SQLITE_ROW)
            return Error(HistoryErrorKind::Open, "cannot open the history \"" + path_ + "\"");
    }
    if (const auto status = Exec("PRAGMA synchronous = FULL", HistoryErrorKind::Open); !status)
        return status;
    // Migration comes after the journal settings, so the schema steps are already written through
    // WAL with full syncs.
    if (const auto status = Migrate(); !status)
        return status;
    if (access == Access::Write) {
        writer_ = true;
        // Takes the write lock once: a store that cannot be written fails now, before any device
        // is touched, not at the first row.
        if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            return Error(HistoryErrorKind::Write,
                         "the history \"" + path_ + "\" cannot be written");
        // The test transaction is rolled back at once, so no lock is held between rows.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    // The store's random ID comes from schema step 2. If it cannot be read, storeId_ keeps its
    // earlier value and opening still succeeds.
    Statement id(db_, "SELECT value FROM store WHERE key = 'id'");
    if (id.valid() && sqlite3_step(id.get()) == SQLITE_ROW)
        storeId_ = StatementColumns(id.get()).Text(0);
    return Done{};
}

// user_version is 0 in a new file. Migrate sets it to the number of schema steps the store has
// had.
HistoryResult<int> HistoryStore::SchemaVersion() {
    Statement read(db_, "PRAGMA user_version");
    if (!read.valid() || sqlite3_step(read.get()) != SQLITE_ROW)
        return Error(HistoryErrorKind::Open, "cannot read the history \"" + path_ + "\"");
    return sqlite3_column_int(read.get(), 0);
}

HistoryStatus HistoryStore::CheckOwnership() {
    const auto version = SchemaVersion();
    if (!version)
        return version.error();
    // A version beyond the known steps means a schema this program can neither read reliably nor
    // extend.
    if (version.value() > LatestSchemaVersion()) {
        return HistoryError{HistoryErrorKind::Schema,
                            "the history \"" + path_ +
                                "\" was written by a newer updater (schema " +
                                std::to_string(version.value()) + ", this one knows up to " +
                                std::to_string(LatestSchemaVersion()) + ")"};
    }
    if (version.value() == 0) {
        // Our stores have a version from their first step on: a database with tables but no
        // version belongs to something else.
        Statement tables(db_, "SELECT COUNT(*) FROM sqlite_master");
        if (!tables.valid() || sqlite3_step(tables.get()) != SQLITE_ROW)
            return Error(HistoryErrorKind::Open, "cannot read the history \"" + path_ + "\"");
        // An empty new file has no entries and passes, so that Migrate can build it from step 1.
        if (sqlite3_column_int(tables.get(), 0) != 0) {
            return HistoryError{HistoryErrorKind::Open, "\"" + path_ +
                                                            "\" is a database of something else, "
                                                            "not a history"};
        }
    }
    return Done{};
}

HistoryStatus HistoryStore::Migrate() {
    // A store that is up to date is only read: it may be a copy that cannot be written.
    if (const auto version = SchemaVersion(); !version || version.value() == LatestSchemaVersion())
        return version ? HistoryStatus(Done{}) : HistoryStatus(version.error());
    // The write lock keeps two processes from running the same steps on one store.
    const HistoryStatus begun = Exec("BEGIN IMMEDIATE", HistoryErrorKind::Open);
    if (!begun)
        return begun;
    // Every failure after BEGIN rolls back. The steps and the new version number therefore commit
    // together or not at all, and a store is never left with some steps applied under its old
    // version.
    auto fail = [this](HistoryError error) -> HistoryStatus {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return error;
    };
    // Read again under the write lock: another process may have brought it up to date.
    const auto read = SchemaVersion();
    if (!read)
        return fail(read.error());
    const int version = read.value();
    // Checked again under the lock, because the file may have changed since Prepare's first check.
    if (const HistoryStatus ours = CheckOwnership(); !ours)
        return fail(ours.error());
    const auto steps = SchemaSteps();
    // Example: a store of version 1 runs steps[1] and steps[2] and ends at version 3. A store
    // already at 3 runs none.
    for (int step = version; step < LatestSchemaVersion(); ++step) {
        // Copied into a string because sqlite3_exec needs zero-terminated text, which a
        // string_view does not promise.
        const std::string sql(steps[static_cast<std::size_t>(step)]);
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            return fail(Error(HistoryErrorKind::Schema, "cannot bring the history \"" + path_ +
                                                            "\" up to schema " +
                                                            std::to_string(step + 1)));
        }
    }
    // Skipped when another process finished the migration meanwhile; that leaves an empty
    // transaction to commit.
    if (version != LatestSchemaVersion()) {
        const std::string set = "PRAGMA user_version = " + std::to_string(LatestSchemaVersion());
        if (sqlite3_exec(db_, set.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            return fail(Error(HistoryErrorKind::Schema, "the history \"" + path_ + "\""));
    }
    return Exec("COMMIT", HistoryErrorKind::Schema);
}

// Adds the row and returns its new id, which Complete later takes. The id column is left to
// AUTOINCREMENT.
HistoryResult<std::int64_t> HistoryStore::Insert(const HistoryRow& row) {
    std::lock_guard lock(mutex_);
    Statement insert(
        db_,
        "INSERT INTO attempts (station, operator, program, program_version, variant, emulated, "
        "port, serial, device_version, chip_id, package_name, package_sha256, package_version, "
        "started_ms, duration_ms, result, failed_step, text, attempt, device_number, host, pid, "
        "process_start, signer_key_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, "
        "?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24)");
    // The zeros for chip_id (?10) and duration_ms (?15) only hold their places and are bound again
    // below, as NULL or the row's value. The order of this list must match the column list above.
    const std::vector<SqlValue> values = {row.station,
                                          row.operatorName,
                                          row.program,
                                          row.programVersion,
                                          row.variant,
                                          std::int64_t{row.emulated},
                                          row.port,
                                          row.serial,
                                          row.deviceVersion,
                                          std::int64_t{0},
                                          row.packageName,
                                          row.packageSha256,
                                          row.packageVersion,
                                          row.startedMs,
                                          std::int64_t{0},
                                          row.result,
                                          row.failedStep,
                                          row.text,
                                          std::int64_t{row.attempt},
                                          std::int64_t{row.deviceNumber},
                                          row.process.host,
                                          row.process.pid,
                                          row.process.startToken,
                                          row.signerKeyId};
    bool bound = insert.valid() && insert.BindAll(values);
    if (bound && !row.chipId)
        bound = insert.BindNull(10);
    else if (bound)
        bound = insert.Bind(10, std::int64_t{*row.chipId});
    if (bound && !row.durationMs)
        bound = insert.BindNull(15);
    else if (bound)
        bound = insert.Bind(15, *row.durationMs);
    if (!bound || sqlite3_step(insert.get()) != SQLITE_DONE)
        return Error(HistoryErrorKind::Write, "cannot write to the history \"" + path_ + "\"");
    // Read while the lock is still held, so another thread's insert on this connection cannot come
    // between the step and this call.
    return sqlite3_last_insert_rowid(db_);
}

// Writes an attempt's end over its row. A row already marked interrupted can still be completed. A
// completed row or an unknown id changes nothing and is reported as an error.
HistoryStatus HistoryStore::Complete(std::int64_t id, const AttemptEnd& end) {
    std::lock_guard lock(mutex_);
    Statement update(db_,
                     "UPDATE attempts SET result = ?1, failed_step = ?2, text = ?3, "
                     "duration_ms = ?4, device_version = ?5, chip_id = ?6 "
                     "WHERE id = ?7 AND result IN ('running', 'interrupted')");
    // Without a device, device_version becomes "" and chip_id NULL. A chip ID of 0 is also stored
    // as NULL, the same as no chip.
    bool bound =
        update.valid() &&
        update.BindAll({end.result, end.failedStep, end.text, end.durationMs,
                        end.device ? end.device->version : std::string(), std::int64_t{0}, id});
    if (bound && end.device && end.device->chipId != 0)
        bound = update.Bind(6, std::int64_t{end.device->chipId});
    else if (bound)
        bound = update.BindNull(6);
    if (!bound || sqlite3_step(update.get()) != SQLITE_DONE)
        return Error(HistoryErrorKind::Write, "cannot complete row " + std::to_string(id) +
                                                  " of the history \"" + path_ + "\"");
    // sqlite3_changes counts the rows this UPDATE changed, so 0 means the WHERE clause matched
    // nothing.
    if (sqlite3_changes(db_) != 1) {
        return HistoryError{HistoryErrorKind::Write, "row " + std::to_string(id) +
                                                         " of the history \"" + path_ +
                                                         "\" is not a running attempt"};
    }
    return Done{};
}

// Checks each running row's process, marks those found gone as interrupted, and returns how many
// were found gone.
HistoryResult<std::int64_t> HistoryStore::MarkInterrupted(const ProcessCheck& check) {
    std::vector<std::int64_t> gone;
    {
        SqlQuery query{
            "SELECT id, host, pid, process_start FROM attempts WHERE result = "
            "'running'",
            {}};
        // The lock is held through the scan and the updates, so no other method of this store
        // writes between them. `check` also runs under it, once for every running row.
        std::lock_guard lock(mutex_);
        Statement select(db_, query.text);
        if (!select.valid())
            return Error(HistoryErrorKind::Read, "cannot read the history \"" + path_ + "\"");
        int step = SQLITE_ROW;
        // The ids are collected first, and the rows are updated only after the scan has finished.
        while ((step = sqlite3_step(select.get())) == SQLITE_ROW) {
            const StatementColumns c(select.get());
            if (check(ProcessIdentity{c.Text(1), c.Int(2), c.Text(3)}) == ProcessState::Gone)
                gone.push_back(c.Int(0));
        }
        if (step != SQLITE_DONE)
            return Error(HistoryErrorKind::Read, "cannot read the history \"" + path_ + "\"");
        for (const std::int64_t id : gone) {
            // Only a row that is running still: its process may have completed it meanwhile.
            Statement mark(db_,
                           "UPDATE attempts SET result = 'interrupted' WHERE id = ?1 AND result "
                           "= 'running'");
            if (!mark.valid() || !mark.Bind(1, id) || sqlite3_step(mark.get()) != SQLITE_DONE)
                return Error(HistoryErrorKind::Write,
                             "cannot write to the history \"" + path_ + "\"");
        }
    }
    // The count includes any row that its process completed before the update; that row was left
    // unchanged.
    return static_cast<std::int64_t>(gone.size());
}

// Returns at most `limit` finished rows not yet marked sent, oldest id first; a limit of 0 gives
// none. Locking is left to Select.
HistoryResult<std::vector<HistoryRow>> HistoryStore::Unsent(std::size_t limit) {
    SqlQuery query;
    query.text = "SELECT " + RowColumns("id") +
                 " FROM attempts WHERE sent = 0 AND result <> 'running' ORDER BY id LIMIT " +
                 query.Bind(SqlDialect::Sqlite, static_cast<std::int64_t>(limit));
    std::vector<HistoryRow> rows;
    const HistoryStatus status =
        Select(query, [&rows](const ColumnReader& c) { rows.push_back(RowFromColumns(c)); });
    if (!status)
        return status.error();
    return rows;
}

// All ids are marked in one transaction, so a failure partway leaves every row as it was. An id
// with no row changes nothing, and an empty list commits an empty transaction.
HistoryStatus HistoryStore::MarkSent(const std::vector<std::int64_t>& ids) {
    std::lock_guard lock(mutex_);
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return Error(HistoryErrorKind::Write, "cannot write to the history \"" + path_ + "\"");
    for (const std::int64_t id : ids) {
        Statement mark(db_, "UPDATE attempts SET sent = 1 WHERE id = ?1");
        if (!mark.valid() || !mark.Bind(1, id) || sqlite3_step(mark.get()) != SQLITE_DONE) {
            HistoryError error =
                Error(HistoryErrorKind::Write, "cannot write to the history \"" + path_ + "\"");
            // The error is taken before ROLLBACK, which would otherwise replace SQLite's message.
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            return error;
        }
    }
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        HistoryError error =
            Error(HistoryErrorKind::Write, "cannot write to the history \"" + path_ + "\"");
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return error;
    }
    return Done{};
}

// Binds query.params to ?1, ?2 and on, then calls `row` once per result row in the order SQLite
// returns them. The lock is held for the whole run, callbacks included.
HistoryStatus HistoryStore::Select(const SqlQuery& query,
                                   const std::function<void(const ColumnReader&)>& row) {
    std::lock_guard lock(mutex_);
    Statement select(db_, query.text);
    if (!select.valid() || !select.BindAll(query.params))
        return Error(HistoryErrorKind::Read, "cannot read the history \"" + path_ + "\"");
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(select.get())) == SQLITE_ROW)
        row(StatementColumns(select.get()));
    // Any result other than SQLITE_DONE ends the loop as a read error, even after some rows were
    // already handed to `row`.
    if (step != SQLITE_DONE)
        return Error(HistoryErrorKind::Read, "cannot read the history \"" + path_ + "\"");
    return Done{};
}

}  // namespace updater::history
