#pragma once

#include <string>
#include <vector>

#include "history/history_row.h"

namespace updater::testing {

// The rows of the store at `path` (UTF-8) in the order they were begun, as `update_cli history`
// sees them: a row still running whose process is gone is interrupted. None when there is no store
// there.
std::vector<history::HistoryRow> StoreRows(const std::string& path);

// What SQLite's integrity check says of the database at `path`: "ok" when it is whole.
std::string IntegrityCheck(const std::string& path);

}  // namespace updater::testing
