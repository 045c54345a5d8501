#include "history/shared_record.h"

#include "history/history_store.h"

namespace updater::history {

namespace {
HistoryError NotHere() {
    return {HistoryErrorKind::Sync, "the shared record (PostgreSQL) is available on Linux only"};
}
}  // namespace

bool IsSharedRecordUrl(const std::string& url) {
    return url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0;
}

HistoryResult<std::unique_ptr<SharedRecordSync>> StartSharedRecordSync(HistoryStore&,
                                                                       const std::string&,
                                                                       SyncTimeouts) {
    return NotHere();
}

HistoryResult<std::int64_t> SendUnsentRows(HistoryStore&, const std::string&, SyncTimeouts) {
    return NotHere();
}

HistoryResult<std::unique_ptr<SqlSource>> OpenSharedRecord(const std::string&, SyncTimeouts) {
    return NotHere();
}

}  // namespace updater::history
