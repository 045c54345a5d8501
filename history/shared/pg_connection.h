#pragma once

#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "history/history_result.h"
#include "history/sql_source.h"

namespace updater::history {

using Deadline = std::chrono::steady_clock::time_point;

// A result of libpq, cleared with its owner.
class PgResult final : public ColumnReader {
  public:
    explicit PgResult(PGresult* result) : result_(result, &PQclear) {}
    int rows() const { return PQntuples(result_.get()); }
    void SetRow(int row) { row_ = row; }
    bool IsNull(int column) const override;
    std::int64_t Int(int column) const override;
    std::string Text(int column) const override;

  private:
    std::unique_ptr<PGresult, decltype(&PQclear)> result_;
    int row_ = 0;
};

// One connection to the shared record whose every wait ends at a deadline, or sooner when
// `stop` is raised: a server that is away or never answers cannot hold a caller longer.
class PgConnection {
  public:
    static HistoryResult<std::unique_ptr<PgConnection>> Connect(
        const std::string& url, Deadline deadline, const std::atomic<bool>* stop,
        std::chrono::milliseconds statementTimeout);
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // One statement with parameters (text, cast in the statement where needed).
    HistoryResult<std::unique_ptr<PgResult>> Exec(const std::string& sql,
                                                  const std::vector<SqlValue>& params,
                                                  Deadline deadline);
    // Several statements without parameters, as one string.
    HistoryStatus ExecScript(const std::string& sql, Deadline deadline);

  private:
    PgConnection(PGconn* conn, const std::atomic<bool>* stop) : conn_(conn), stop_(stop) {}
    // Waits until the socket can be read (or written) or the deadline passes.
    HistoryStatus Wait(bool forWrite, Deadline deadline);
    HistoryResult<std::unique_ptr<PgResult>> Collect(Deadline deadline);
    HistoryError Error(const std::string& what) const;

    PGconn* conn_;
    const std::atomic<bool>* stop_;
};

}  // namespace updater::history
