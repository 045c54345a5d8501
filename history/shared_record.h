#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "history/history_result.h"
#include "history/sql_source.h"

namespace updater::history {

class HistoryStore;

// Waits of the shared record: a server that is away or slow costs at most this much of a wait.
struct SyncTimeouts {
    std::chrono::milliseconds connect{1000};
    std::chrono::milliseconds statement{2000};
};

struct SyncReport {
    std::int64_t sent = 0;
    std::optional<HistoryError> error;  // the last failure, if the rows did not all go
};

// Copies the completed rows of a store to the shared PostgreSQL record, from a thread of its
// own: each row is sent once (the shared record keys it by station and local id), and a row
// that could not be sent stays marked unsent for the next run or `update_cli history --sync`.
class SharedRecordSync {
  public:
    virtual ~SharedRecordSync() = default;
    // A row was completed: sends it (and any left from before) soon.
    virtual void RowCompleted() = 0;
    // Lets the rows still to go have at most `budget`, then stops the thread.
    virtual SyncReport Finish(std::chrono::milliseconds budget) = 0;
};

// Whether `url` is a PostgreSQL URL (postgresql://... or postgres://...).
bool IsSharedRecordUrl(const std::string& url);

// Starts sending the rows of `store`, those left from earlier runs first. Fails at once on
// Windows, where there is no shared record, and for a URL of the wrong form.
HistoryResult<std::unique_ptr<SharedRecordSync>> StartSharedRecordSync(HistoryStore& store,
                                                                       const std::string& url,
                                                                       SyncTimeouts timeouts = {});

// Sends every unsent row of `store` now and returns how many went.
HistoryResult<std::int64_t> SendUnsentRows(HistoryStore& store, const std::string& url,
                                           SyncTimeouts timeouts);

// The shared record, for reading with ListRows and Summarize.
HistoryResult<std::unique_ptr<SqlSource>> OpenSharedRecord(const std::string& url,
                                                           SyncTimeouts timeouts);

}  // namespace updater::history
