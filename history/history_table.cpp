/*
 * Turns history rows and a summary into text for a terminal or a pipe. RowsAsTable first builds
 * every cell, then sizes the nine fixed columns to their widest cell or header, and gives what
 * remains of the terminal width to the text column. RowsAsLines writes tab-separated fields with
 * raw milliseconds and the package hash instead. Every field read from the database passes through
 * Printable, and widths count UTF-8 characters rather than bytes, so Pad and Cut keep multibyte
 * text aligned and whole.
 */
#include "history/history_table.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "history/history_export.h"
#include "history/utc_time.h"

namespace updater::history {

namespace {

// The result with the failed step: "failed (erase)".
std::string ResultText(const HistoryRow& row) {
    return row.failedStep.empty() ? row.result : row.result + " (" + row.failedStep + ")";
}

// Empty when the duration is unknown; otherwise seconds with one decimal: 1234 ms gives "1.2s".
std::string DurationText(const HistoryRow& row) {
    if (!row.durationMs)
        return "";
    return fmt::format("{:.1f}s", static_cast<double>(*row.durationMs) / 1000.0);
}

// The characters of `text`, a UTF-8 sequence counting as one.
std::size_t Columns(const std::string& text) {
    // Counts every byte that is not a UTF-8 continuation byte (top bits 10), so a two-byte letter
    // adds one column, not two.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// `text` cut to `width` characters, never inside a UTF-8 sequence.
std::string Cut(const std::string& text, std::size_t width) {
    std::size_t columns = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A lead or ASCII byte starts a character, and when it would be character width+1 the text
        // before it is returned: width 3 on "abcd" reaches index 3 with columns at 3 and gives
        // "abc". Continuation bytes never stop the loop, so a sequence is never split.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && columns++ == width)
            return text.substr(0, i);
    }
    // Text of at most `width` characters comes back whole.
    return text;
}

std::string Pad(const std::string& text, std::size_t width) {
    // Text already as wide as `width` or wider gets no blanks and is never cut here.
    return text + std::string(width > Columns(text) ? width - Columns(text) : 0, ' ');
}

}  // namespace

std::string Printable(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Line breaks and tabs become blanks, so a row stays on one line and the tab-separated
        // output keeps its field count; other bytes below 0x20 and DEL become "?". Bytes from 0x80
        // up pass through, so UTF-8 text survives.
        if (c == '\n' || c == '\r' || c == '\t')
            out += ' ';
        else if (byte < 0x20 || byte == 0x7F)
            out += '?';
        else
            out += c;
    }
    return out;
}

std::string RowsAsTable(const std::vector<HistoryRow>& rows, std::size_t width) {
    // The text column is the last one and has no width of its own: it gets the rest of the line.
    constexpr std::size_t kFixed = 9;  // every column but the text
    const std::array<std::string, kFixed + 1> header = {
        "ID",     "STARTED (UTC)", "STATION", "PORT", "SERIAL",
        "DEVICE", "PACKAGE",       "RESULT",  "TIME", "TEXT"};
    std::vector<std::array<std::string, kFixed + 1>> cells;
    for (const HistoryRow& row : rows) {
        cells.push_back({std::to_string(row.id), FormatUtcSeconds(row.startedMs),
                         Printable(row.station), Printable(row.port), Printable(row.serial),
                         Printable(row.deviceVersion), Printable(row.packageVersion),
                         Printable(ResultText(row)), DurationText(row), Printable(row.text)});
    }
    std::array<std::size_t, kFixed> widths{};
    for (std::size_t c = 0; c < kFixed; ++c) {
        widths[c] = Columns(header[c]);
        for (const auto& line : cells)
            widths[c] = std::max(widths[c], Columns(line[c]));
    }
    std::size_t used = 0;
    for (std::size_t w : widths)
        used += w + 2;
    // Each fixed column takes its width plus a two-blank gap. The text column gets the remainder,
    // but never fewer than 10 characters: with width 80 and 65 used it gets 15, with 75 used it
    // gets 10, and the line then runs past `width`.
    const std::size_t textWidth = width > used + 10 ? width - used : 10;
    auto format = [&](const std::array<std::string, kFixed + 1>& line) {
        std::string out;
        for (std::size_t c = 0; c < kFixed; ++c)
            out += Pad(line[c], widths[c]) + "  ";
        out += Cut(line[kFixed], textWidth);
        // Drops the blanks left by padding, e.g. when the text cell is empty.
        while (!out.empty() && out.back() == ' ')
            out.pop_back();
        return out + "\n";
    };
    std::string out = format(header);
    for (const auto& line : cells)
        out += format(line);
    return out;
}

std::string RowsAsLines(const std::vector<HistoryRow>& rows) {
    std::string out;
    for (const HistoryRow& row : rows) {
        // Eleven tab-separated fields per row, the text last so any blanks in it cannot shift the
        // others; an unknown duration is an empty field.
        out += fmt::format("{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\n", row.id,
                           FormatUtcMs(row.startedMs), Printable(row.station), Printable(row.port),
                           Printable(row.serial), Printable(row.deviceVersion),
                           Printable(row.packageVersion), Printable(ResultText(row)),
                           row.durationMs ? std::to_string(*row.durationMs) : "",
                           Printable(row.packageSha256), Printable(row.text));
    }
    return out;
}

std::string SummaryAsText(const HistorySummary& summary) {
    std::string out = fmt::format("{} attempt(s)\n", summary.all.total);
    // Joins one port's outcome counts as count then outcome, separated by commas, in the order
    // byResult yields them.
    auto counts = [](const HistorySummary::Counts& c) {
        std::string text;
        for (const auto& [result, count] : c.byResult)
            text += fmt::format("{}{} {}", text.empty() ? "" : ", ", count, Printable(result));
        return text;
    };
    out += "By outcome:\n";
    for (const auto& [result, count] : summary.all.byResult)
        out += fmt::format("  {:<12} {}\n", Printable(result), count);
    out += "By port:\n";
    for (const auto& [port, c] : summary.byPort)
        out += fmt::format("  {:<12} {} attempt(s): {}\n", Printable(port.empty() ? "?" : port),
                           c.total, counts(c));
    out += "Failure reasons:\n";
    if (summary.reasons.empty())
        out += "  none\n";
    for (const auto& reason : summary.reasons) {
        const std::string what =
            reason.step.empty() ? reason.result : reason.result + " (" + reason.step + ")";
        out +=
            fmt::format("  {:>6}  {}: {}\n", reason.count, Printable(what), Printable(reason.text));
    }
    out += "Devices per hour (UTC):\n";
    if (summary.hours.empty())
        out += "  none\n";
    for (const auto& hour : summary.hours) {
        out +=
            fmt::format("  {}  {} updated, {} attempt(s)\n",
                        FormatUtcSeconds(hour.startMs).substr(0, 16), hour.updated, hour.attempts);
    }
    return out;
}

}  // namespace updater::history
