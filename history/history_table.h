#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "history/history_query.h"
#include "history/history_row.h"

namespace updater::history {

// The rows as a table for a terminal `width` columns wide: a header, one line per row, the
// text column cut to what is left of the width.
std::string RowsAsTable(const std::vector<HistoryRow>& rows, std::size_t width);

// One line per row, the fields separated by tabs, for a pipe or a file.
std::string RowsAsLines(const std::vector<HistoryRow>& rows);

std::string SummaryAsText(const HistorySummary& summary);

// `text` with every control character (escape sequences of a terminal included) shown as "?",
// line breaks and tabs as blanks: what a database holds reaches the terminal as plain text.
std::string Printable(const std::string& text);

}  // namespace updater::history
