/*
 * Turns history rows and summaries into export text. Each row becomes one JSON object per line,
 * rows also form a CSV table under a fixed header, and a summary becomes one nested JSON object.
 * Both row formats use ChipText for the chip id and FormatUtcMs for times. JSON keeps the raw
 * started_ms beside the formatted time, while CSV keeps only the formatted one.
 */
#include "history/history_export.h"

#include <fmt/format.h>

#include "history/utc_time.h"

namespace updater::history {

namespace {

// The columns of the CSV export, in order.
constexpr const char* kCsvColumns[] = {"id",
                                       "started",
                                       "station",
                                       "operator",
                                       "program",
                                       "program_version",
                                       "variant",
                                       "emulated",
                                       "port",
                                       "serial",
                                       "device_version",
                                       "chip_id",
                                       "package_name",
                                       "package_sha256",
                                       "package_version",
                                       "signer_key_id",
                                       "duration_ms",
                                       "result",
                                       "failed_step",
                                       "text",
                                       "attempt",
                                       "device_number",
                                       "host",
                                       "pid"};

// Text fields that start with =, +, -, @ or a control character get a leading apostrophe. Non-text
// fields such as ids and times skip this, so a negative number stays numeric. The field is then
// quoted only if it holds a comma, quote, CR or LF, with inner quotes doubled. For example, =a,b
// becomes "'=a,b", and say "hi" becomes "say ""hi""".
std::string CsvField(const std::string& value, bool text) {
    std::string field = value;
    if (text && !field.empty() &&
        (field[0] == '=' || field[0] == '+' || field[0] == '-' || field[0] == '@' ||
         static_cast<unsigned char>(field[0]) < 0x20))
        field.insert(field.begin(), '\'');
    if (field.find_first_of(",\"\r\n") == std::string::npos)
        return field;
    std::string quoted = "\"";
    for (char c : field) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

// Four upper-case hex digits, zero-padded: 26 gives "001A". An absent id gives an empty string.
std::string ChipText(const std::optional<std::uint16_t>& chipId) {
    return chipId ? fmt::format("{:04X}", *chipId) : std::string();
}

// An indent of -1 keeps the dump on one line, so each row stays one JSON line. The replace handler
// substitutes invalid UTF-8 instead of throwing.
std::string DumpJson(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// An absent chip id or duration becomes JSON null rather than an empty string or zero.
nlohmann::json RowAsJson(const HistoryRow& row) {
    nlohmann::json json = {
        {"id", row.id},
        {"station", row.station},
        {"operator", row.operatorName},
        {"program", row.program},
        {"program_version", row.programVersion},
        {"variant", row.variant},
        {"emulated", row.emulated},
        {"port", row.port},
        {"serial", row.serial},
        {"device_version", row.deviceVersion},
        {"chip_id", row.chipId ? nlohmann::json(ChipText(row.chipId)) : nlohmann::json()},
        {"package_name", row.packageName},
        {"package_sha256", row.packageSha256},
        {"package_version", row.packageVersion},
        {"signer_key_id", row.signerKeyId},
        {"started", FormatUtcMs(row.startedMs)},
        {"started_ms", row.startedMs},
        {"duration_ms", row.durationMs ? nlohmann::json(*row.durationMs) : nlohmann::json()},
        {"result", row.result},
        {"failed_step", row.failedStep},
        {"text", row.text},
        {"attempt", row.attempt},
        {"device_number", row.deviceNumber},
        {"host", row.process.host},
        {"pid", row.process.pid},
    };
    return json;
}

std::string RowsAsJsonLines(const std::vector<HistoryRow>& rows) {
    std::string out;
    for (const HistoryRow& row : rows)
        out += DumpJson(RowAsJson(row)) + "\n";
    return out;
}

// The header joins the column names with commas, and every line ends in CRLF.
std::string RowsAsCsv(const std::vector<HistoryRow>& rows) {
    std::string out;
    for (const char* column : kCsvColumns)
        out += std::string(out.empty() ? "" : ",") + column;
    out += "\r\n";
    for (const HistoryRow& row : rows) {
        // This list must stay in the order of kCsvColumns, with one entry per column. The bool
        // marks text fields that get the apostrophe guard.
        const std::vector<std::pair<std::string, bool>> fields = {
            {std::to_string(row.id), false},
            {FormatUtcMs(row.startedMs), false},
            {row.station, true},
            {row.operatorName, true},
            {row.program, true},
            {row.programVersion, true},
            {row.variant, true},
            {row.emulated ? "1" : "0", false},
            {row.port, true},
            {row.serial, true},
            {row.deviceVersion, true},
            {ChipText(row.chipId), true},
            {row.packageName, true},
            {row.packageSha256, true},
            {row.packageVersion, true},
            {row.signerKeyId, true},
            {row.durationMs ? std::to_string(*row.durationMs) : std::string(), false},
            {row.result, true},
            {row.failedStep, true},
            {row.text, true},
            {std::to_string(row.attempt), false},
            {std::to_string(row.deviceNumber), false},
            {row.process.host, true},
            {std::to_string(row.process.pid), false},
        };
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i != 0)
                out += ',';
            out += CsvField(fields[i].first, fields[i].second);
        }
        out += "\r\n";
    }
    return out;
}

// Ports become an object keyed by port name. Failure reasons and hours become arrays in the
// summary's own order, with each hour's start formatted as UTC text.
nlohmann::json SummaryAsJson(const HistorySummary& summary) {
    nlohmann::json ports = nlohmann::json::object();
    for (const auto& [port, counts] : summary.byPort)
        ports[port] = {{"attempts", counts.total}, {"results", counts.byResult}};
    nlohmann::json reasons = nlohmann::json::array();
    for (const auto& reason : summary.reasons) {
        reasons.push_back({{"result", reason.result},
                           {"failed_step", reason.step},
                           {"text", reason.text},
                           {"count", reason.count}});
    }
    nlohmann::json hours = nlohmann::json::array();
    for (const auto& hour : summary.hours) {
        hours.push_back({{"hour", FormatUtcMs(hour.startMs)},
                         {"attempts", hour.attempts},
                         {"updated", hour.updated}});
    }
    return {{"attempts", summary.all.total},
            {"results", summary.all.byResult},
            {"ports", ports},
            {"failure_reasons", reasons},
            {"hours", hours}};
}

}  // namespace updater::history
