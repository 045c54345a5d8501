#include "history/history_query.h"

#include <algorithm>
#include <cctype>
#include <tuple>

namespace updater::history {

namespace {

constexpr std::int64_t kHourMs = 3'600'000;

// The local store's table and the shared record's: the shared one keeps the local id beside
// the station that wrote it.
std::string Table(SqlDialect dialect) {
    return dialect == SqlDialect::Sqlite ? "attempts" : "updater_attempts";
}
std::string IdColumn(SqlDialect dialect) {
    return dialect == SqlDialect::Sqlite ? "id" : "local_id";
}

// A glob pattern for SQLite's GLOB with only "*" special: "?" and "[" stand for themselves.
std::string GlobPattern(const std::string& pattern) {
    std::string out;
    for (char c : pattern) {
        if (c == '?')
            out += "[?]";
        else if (c == '[')
            out += "[[]";
        else
            out += c;
    }
    return out;
}

// The same for PostgreSQL's LIKE with "\" as its escape.
std::string LikePattern(const std::string& pattern) {
    std::string out;
    for (char c : pattern) {
        if (c == '*')
            out += '%';
        else if (c == '%' || c == '_' || c == '\\')
            out += std::string("\\") + c;
        else
            out += c;
    }
    return out;
}

// " WHERE ..." for `filter`, its parameters bound in `query`; "" for no condition. A filter
// on running or interrupted rows picks both, for the process check to sort out.
std::string WhereClause(const HistoryFilter& filter, SqlDialect dialect, SqlQuery& query) {
    std::vector<std::string> terms;
    if (filter.sinceMs)
        terms.push_back("started_ms >= " + query.Bind(dialect, *filter.sinceMs));
    if (filter.untilMs)
        terms.push_back("started_ms < " + query.Bind(dialect, *filter.untilMs));
    if (!filter.station.empty())
        terms.push_back("station = " + query.Bind(dialect, filter.station));
    if (!filter.port.empty()) {
        if (filter.port.find('*') == std::string::npos) {
            terms.push_back("port = " + query.Bind(dialect, filter.port));
        } else if (dialect == SqlDialect::Sqlite) {
            // "+" keeps the pattern off the port indexes: a pattern that matches most ports
            // would walk nearly all of them; the time or the other filters narrow better.
            terms.push_back("+port GLOB " + query.Bind(dialect, GlobPattern(filter.port)));
        } else {
            terms.push_back("port LIKE " + query.Bind(dialect, LikePattern(filter.port)) +
                            " ESCAPE '\\'");
        }
    }
    if (!filter.serial.empty())
        terms.push_back("serial = " + query.Bind(dialect, filter.serial));
    if (filter.outcome == kInterrupted) {
        // Stored as interrupted, or still "running" with its process gone.
        terms.push_back("result IN (" + query.Bind(dialect, std::string(kRunning)) + ", " +
                        query.Bind(dialect, std::string(kInterrupted)) + ")");
    } else if (!filter.outcome.empty()) {
        terms.push_back("result = " + query.Bind(dialect, filter.outcome));
    }
    if (!filter.packageSha256.empty()) {
        std::string digest = filter.packageSha256;
        std::transform(digest.begin(), digest.end(), digest.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        terms.push_back("package_sha256 = " + query.Bind(dialect, digest));
    }
    std::string where;
    for (const auto& term : terms)
        where += (where.empty() ? " WHERE " : " AND ") + term;
    return where;
}

// A row still running whose process is gone was interrupted: what its result says now.
std::string SeenResult(const std::string& stored, const ProcessIdentity& process,
                       const ProcessCheck& check) {
    if (stored == kRunning && check(process) == ProcessState::Gone)
        return std::string(kInterrupted);
    return stored;
}

// Whether a row whose result is seen as `seen` passes a filter that asked for running or
// interrupted rows.
bool Passes(const HistoryFilter& filter, const std::string& seen) {
    return !filter.asksForProcessCheck() || seen == filter.outcome;
}

}  // namespace

std::string RowColumns(const std::string& idColumn) {
    return idColumn +
           ", station, operator, program, program_version, variant, emulated, port, serial, "
           "device_version, chip_id, package_name, package_sha256, package_version, started_ms, "
           "duration_ms, result, failed_step, text, attempt, device_number, host, pid, "
           "process_start, signer_key_id";
}

HistoryRow RowFromColumns(const ColumnReader& c) {
    HistoryRow row;
    int i = 0;
    row.id = c.Int(i++);
    row.station = c.Text(i++);
    row.operatorName = c.Text(i++);
    row.program = c.Text(i++);
    row.programVersion = c.Text(i++);
    row.variant = c.Text(i++);
    row.emulated = c.Int(i++) != 0;
    row.port = c.Text(i++);
    row.serial = c.Text(i++);
    row.deviceVersion = c.Text(i++);
    if (!c.IsNull(i))
        row.chipId = static_cast<std::uint16_t>(c.Int(i));
    ++i;
    row.packageName = c.Text(i++);
    row.packageSha256 = c.Text(i++);
    row.packageVersion = c.Text(i++);
    row.startedMs = c.Int(i++);
    if (!c.IsNull(i))
        row.durationMs = c.Int(i);
    ++i;
    row.result = c.Text(i++);
    row.failedStep = c.Text(i++);
    row.text = c.Text(i++);
    row.attempt = static_cast<std::uint32_t>(c.Int(i++));
    row.deviceNumber = static_cast<std::uint32_t>(c.Int(i++));
    row.process.host = c.Text(i++);
    row.process.pid = c.Int(i++);
    row.process.startToken = c.Text(i++);
    row.signerKeyId = c.Text(i++);
    return row;
}

HistoryResult<std::vector<HistoryRow>> ListRows(SqlSource& source, const HistoryFilter& filter,
                                                const ProcessCheck& check) {
    const SqlDialect dialect = source.dialect();
    SqlQuery query;
    const std::string where = WhereClause(filter, dialect, query);
    query.text = "SELECT " + RowColumns(IdColumn(dialect)) + " FROM " + Table(dialect) + where +
                 " ORDER BY started_ms DESC, " + IdColumn(dialect) + " DESC";
    // Running rows are sorted out after the process check; the limit then counts what is left.
    if (filter.limit && !filter.asksForProcessCheck())
        query.text += " LIMIT " + query.Bind(dialect, std::int64_t{*filter.limit});
    std::vector<HistoryRow> rows;
    const HistoryStatus status = source.Select(query, [&](const ColumnReader& columns) {
        if (filter.limit && rows.size() >= *filter.limit)
            return;
        HistoryRow row = RowFromColumns(columns);
        row.result = SeenResult(row.result, row.process, check);
        if (Passes(filter, row.result))
            rows.push_back(std::move(row));
    });
    if (!status)
        return status.error();
    return rows;
}

HistoryResult<HistorySummary> Summarize(SqlSource& source, const HistoryFilter& filter,
                                        const ProcessCheck& check) {
    const SqlDialect dialect = source.dialect();
    const std::string table = Table(dialect);
    HistorySummary summary;

    // Each query with the filter's conditions and `extra`, if any, after them.
    auto run = [&](const std::string& select, const std::string& extra, const std::string& rest,
                   const std::function<void(const ColumnReader&)>& row) {
        SqlQuery query;
        std::string where = WhereClause(filter, dialect, query);
        if (!extra.empty())
            where += (where.empty() ? " WHERE " : " AND ") + extra;
        query.text = select + " FROM " + table + where + rest;
        return source.Select(query, row);
    };

    HistoryStatus status = run("SELECT port, result, COUNT(*)", "", " GROUP BY port, result",
                               [&](const ColumnReader& c) {
                                   const auto count = static_cast<std::uint64_t>(c.Int(2));
                                   HistorySummary::Counts& port = summary.byPort[c.Text(0)];
                                   port.byResult[c.Text(1)] += count;
                                   port.total += count;
                                   summary.all.byResult[c.Text(1)] += count;
                                   summary.all.total += count;
                               });
    if (!status)
        return status.error();

    std::map<std::int64_t, HistorySummary::Hour> hours;
    status = run("SELECT started_ms / " + std::to_string(kHourMs) +
                     " AS hour, COUNT(*), SUM(CASE WHEN result = 'updated' THEN 1 ELSE 0 END)",
                 "", " GROUP BY hour", [&](const ColumnReader& c) {
                     HistorySummary::Hour& hour = hours[c.Int(0)];
                     hour.startMs = c.Int(0) * kHourMs;
                     hour.attempts += static_cast<std::uint64_t>(c.Int(1));
                     hour.updated += static_cast<std::uint64_t>(c.Int(2));
                 });
    if (!status)
        return status.error();

    // The rows still "running" are sorted into running and interrupted ones; a row that the
    // filter's result does not take after all comes off the counts.
    status = run("SELECT port, started_ms, host, pid, process_start", "result = 'running'", "",
                 [&](const ColumnReader& c) {
                     const ProcessIdentity process{c.Text(2), c.Int(3), c.Text(4)};
                     const std::string seen = SeenResult(std::string(kRunning), process, check);
                     HistorySummary::Counts& port = summary.byPort[c.Text(0)];
                     --port.byResult[std::string(kRunning)];
                     --summary.all.byResult[std::string(kRunning)];
                     if (Passes(filter, seen)) {
                         ++port.byResult[seen];
                         ++summary.all.byResult[seen];
                     } else {
                         --port.total;
                         --summary.all.total;
                         --hours[c.Int(1) / kHourMs].attempts;
                     }
                 });
    if (!status)
        return status.error();

    status = run("SELECT result, failed_step, text, COUNT(*)",
                 "result IN ('failed', 'gave-up', 'refused')",
                 " GROUP BY result, failed_step, text", [&](const ColumnReader& c) {
                     summary.reasons.push_back(
                         {c.Text(0), c.Text(1), c.Text(2), static_cast<std::uint64_t>(c.Int(3))});
                 });
    if (!status)
        return status.error();
    // Most frequent first; equal counts in a fixed order, so that two runs print the same.
    std::sort(summary.reasons.begin(), summary.reasons.end(), [](const auto& a, const auto& b) {
        return std::tie(b.count, a.result, a.step, a.text) <
               std::tie(a.count, b.result, b.step, b.text);
    });
    if (summary.reasons.size() > kReasons)
        summary.reasons.resize(kReasons);

    auto drop = [](std::map<std::string, std::uint64_t>& counts) {
        std::erase_if(counts, [](const auto& entry) { return entry.second == 0; });
    };
    drop(summary.all.byResult);
    for (auto& [port, counts] : summary.byPort)
        drop(counts.byResult);
    std::erase_if(summary.byPort, [](const auto& entry) { return entry.second.total == 0; });
    for (const auto& [key, hour] : hours) {
        if (hour.attempts != 0)
            summary.hours.push_back(hour);
    }
    return summary;
}

}  // namespace updater::history
