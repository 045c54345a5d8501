#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "history/history_query.h"
#include "history/history_row.h"

namespace updater::history {

// One row as a JSON object, times both as UTC text and in milliseconds.
nlohmann::json RowAsJson(const HistoryRow& row);
// One JSON object per line; text that is not UTF-8 comes with replacement characters.
std::string RowsAsJsonLines(const std::vector<HistoryRow>& rows);

// A header line and one line per row, as RFC 4180 has it (CRLF line ends, fields with commas,
// quotes or line breaks quoted). A text field that a spreadsheet would take for a formula (it
// begins with = + - @ or a control character) gets a leading apostrophe.
std::string RowsAsCsv(const std::vector<HistoryRow>& rows);

nlohmann::json SummaryAsJson(const HistorySummary& summary);

// The chip ID as the identify reply spells it ("EF16"); "" for none.
std::string ChipText(const std::optional<std::uint16_t>& chipId);

// Printable JSON text of `value`, whatever bytes its strings hold.
std::string DumpJson(const nlohmann::json& value);

}  // namespace updater::history
