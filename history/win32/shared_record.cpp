/*
 * On Windows the shared PostgreSQL record is not offered. Each entry point ignores its store and
 * timeouts and returns a Sync error from NotHere. IsSharedRecordUrl still tells the two accepted
 * URL schemes apart from other text.
 */
#include "history/shared_record.h"

#include "history/history_store.h"

namespace updater::history {

namespace {
// A URL of the wrong form is said to be so first, as on Linux.
HistoryError NotHere(const std::string& url) {
    // A malformed URL gets its own message before the platform one, so the user fixes the URL
    // first.
    if (!IsSharedRecordUrl(url)) {
        return {HistoryErrorKind::Sync,
                "\"" + url + "\" is not a PostgreSQL URL (postgresql://HOST/DATABASE)"};
    }
    return {HistoryErrorKind::Sync, "the shared record (PostgreSQL) is available on Linux only"};
}
}  // namespace

bool IsSharedRecordUrl(const std::string& url) {
    return url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0;
}

HistoryResult<std::unique_ptr<SharedRecordSync>> StartSharedRecordSync(HistoryStore&,
                                                                       const std::string& url,
                                                                       SyncTimeouts) {
    return NotHere(url);
}

HistoryResult<std::int64_t> SendUnsentRows(HistoryStore&, const std::string& url, SyncTimeouts) {
    return NotHere(url);
}

HistoryResult<std::unique_ptr<SqlSource>> OpenSharedRecord(const std::string& url, SyncTimeouts) {
    return NotHere(url);
}

}  // namespace updater::history
