#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "history/history_filter.h"
#include "history/history_result.h"
#include "history/history_row.h"
#include "history/sql_source.h"

namespace updater::history {

// Tells whether a row's process still runs; CheckProcess for the real system.
using ProcessCheck = std::function<ProcessState(const ProcessIdentity&)>;

// The rows `filter` picks, newest first. A row still "running" whose process is gone comes as
// "interrupted".
HistoryResult<std::vector<HistoryRow>> ListRows(SqlSource& source, const HistoryFilter& filter,
                                                const ProcessCheck& check);

// What `update_cli history --summary` prints.
struct HistorySummary {
    struct Counts {
        std::uint64_t total = 0;
        std::map<std::string, std::uint64_t> byResult;
    };
    struct Reason {
        std::string result;  // failed, gave-up or refused
        std::string step;
        std::string text;
        std::uint64_t count = 0;
    };
    struct Hour {
        std::int64_t startMs = 0;  // UTC, a whole hour
        std::uint64_t attempts = 0;
        std::uint64_t updated = 0;
    };
    Counts all;
    std::map<std::string, Counts> byPort;
    std::vector<Reason> reasons;  // most frequent first, at most kReasons
    std::vector<Hour> hours;      // oldest first, hours without attempts left out
};
inline constexpr std::size_t kReasons = 10;

HistoryResult<HistorySummary> Summarize(SqlSource& source, const HistoryFilter& filter,
                                        const ProcessCheck& check);

// The columns every row is read with, the id first; `idColumn` is the id's name in the table.
std::string RowColumns(const std::string& idColumn);
HistoryRow RowFromColumns(const ColumnReader& columns);

}  // namespace updater::history
