#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "history/history_query.h"
#include "history/history_result.h"
#include "history/history_row.h"
#include "history/sql_source.h"

struct sqlite3;

namespace updater::history {

// How long a write waits for another writer (another port, another process) before it fails.
inline constexpr int kBusyTimeoutMs = 5000;

// What completes a row.
struct AttemptEnd {
    std::string result;  // the outcome kind's name
    std::string failedStep;
    std::string text;
    std::int64_t durationMs = 0;
    std::optional<DeviceIdentity> device;
};

// The local record: a SQLite database, made on first use, in WAL mode with a busy time-out so
// that many ports and processes write at once, every commit synced to disk. One object may be
// used from several threads.
class HistoryStore final : public SqlSource {
  public:
    enum class Access {
        Write,  // made when missing (folders too), brought up to date, checked to be writable
        Read,   // must exist; a store of an older version is brought up to date all the same
    };
    static HistoryResult<std::unique_ptr<HistoryStore>> Open(const std::filesystem::path& path,
                                                             Access access);
    ~HistoryStore() override;
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // Commits a new row (its id is ignored) and returns the id it got.
    HistoryResult<std::int64_t> Insert(const HistoryRow& row);
    // Completes the row `id`, still running or taken for interrupted.
    HistoryStatus Complete(std::int64_t id, const AttemptEnd& end);
    // Rows still "running" whose process is gone become "interrupted"; returns how many.
    HistoryResult<std::int64_t> MarkInterrupted(const ProcessCheck& check);

    // For the shared record: completed rows not sent yet, oldest first, and marking them sent.
    HistoryResult<std::vector<HistoryRow>> Unsent(std::size_t limit);
    HistoryStatus MarkSent(const std::vector<std::int64_t>& ids);
    // The store's random ID (see the schema).
    const std::string& storeId() const { return storeId_; }
    const std::string& path() const { return path_; }

    SqlDialect dialect() const override { return SqlDialect::Sqlite; }
    HistoryStatus Select(const SqlQuery& query,
                         const std::function<void(const ColumnReader&)>& row) override;

  private:
    HistoryStore(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
    HistoryStatus Prepare(Access access);
    HistoryStatus Migrate();
    HistoryResult<int> SchemaVersion();
    // Refuses a store of a newer schema and a database of something else.
    HistoryStatus CheckOwnership();
    HistoryStatus Exec(const char* sql, HistoryErrorKind kind);
    HistoryError Error(HistoryErrorKind kind, const std::string& what) const;

    std::mutex mutex_;
    sqlite3* db_;
    std::string path_;  // UTF-8
    std::string storeId_;
    bool writer_ = false;
};

}  // namespace updater::history
