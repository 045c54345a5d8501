/*
 * Checks the formats that rows and summaries are written in: JSON lines, CSV, a terminal table,
 * plain lines, and summary text and JSON. Each test builds rows with SampleRow at one fixed start
 * time and looks for exact fragments in the output, so a change to any column's layout or label
 * shows up here.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "history/history_export.h"
#include "history/history_table.h"
#include "history/tests/history_fixture.h"
#include "history/utc_time.h"

namespace updater::history {
namespace {

using testing::SampleRow;

// Milliseconds since the epoch, parsed from UTC; it is dereferenced because every test depends on
// the parse succeeding.
const std::int64_t kStart = *ParseUtc("2026-03-01T08:15:00.250Z");

// Splits on `end` without keeping a final empty piece: "a\nb\n" and "a\nb" both give {"a", "b"},
// and "" gives no line.
std::vector<std::string> Lines(const std::string& text, const std::string& end = "\n") {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t next = text.find(end, at);
        lines.push_back(text.substr(at, next - at));
        at = next == std::string::npos ? text.size() : next + end.size();
    }
    return lines;
}

// Every field goes out in JSON and back unchanged; bytes that are not UTF-8 do not break it.
TEST(HistoryJson, OneObjectPerRowWithEveryField) {
    HistoryRow row = SampleRow(kStart, "1-1.2", "failed");
    row.id = 7;
    // The lone 0xFF byte must come out as U+FFFD, with the rest of the text kept.
    row.text = std::string("bad \xFF byte");
    HistoryRow running = SampleRow(kStart + 1, "1-1.3", "running");
    running.id = 8;
    // A missing chip id and a missing duration must come out as JSON null, not 0.
    running.chipId.reset();
    running.durationMs.reset();
    const auto lines = Lines(RowsAsJsonLines({row, running}));
    ASSERT_EQ(lines.size(), 2u);
    const auto first = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(first["id"], 7);
    EXPECT_EQ(first["started"], "2026-03-01T08:15:00.250Z");
    EXPECT_EQ(first["started_ms"], kStart);
    EXPECT_EQ(first["chip_id"], "EF16");
    EXPECT_EQ(first["result"], "failed");
    EXPECT_EQ(first["failed_step"], "erase");
    EXPECT_EQ(first["text"], "bad \xEF\xBF\xBD byte");
    EXPECT_EQ(first["package_sha256"], std::string(64, 'c'));
    EXPECT_EQ(first["signer_key_id"], "3A1F5C0E9B7D2468");
    EXPECT_EQ(first["duration_ms"], 20500);
    const auto second = nlohmann::json::parse(lines[1]);
    EXPECT_TRUE(second["chip_id"].is_null());
    EXPECT_TRUE(second["duration_ms"].is_null());
}

TEST(HistoryCsv, QuotesWhatNeedsItAndDisarmsFormulas) {
    struct Case {
        std::string text;
        std::string field;  // as it appears in the line
    };
    // Commas, quotes and newlines get the field quoted, with inner quotes doubled. A leading =, +,
    // - or @ gets an apostrophe first, and the HYPERLINK case needs both.
    const Case cases[] = {
        {"plain", "plain"},
        {"a, b", "\"a, b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"+1", "'+1"},
        {"-2", "'-2"},
        {"@cmd", "'@cmd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        HistoryRow row = SampleRow(kStart, "1-1.2", "failed");
        row.text = c.text;
        const std::string csv = RowsAsCsv({row});
        // Records end in CRLF, so the bare newline inside the quoted field does not split a line
        // here.
        const auto lines = Lines(csv, "\r\n");
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0].substr(0, 11), "id,started,");
        // The field is searched for between commas, which relies on text not being the last
        // column.
        EXPECT_NE(csv.find("," + c.field + ","), std::string::npos) << csv;
    }
    // Numbers stay numbers: a duration is not taken for a formula.
    HistoryRow row = SampleRow(kStart, "1-1.2", "updated");
    // 20500 is a number column, so it stays without the apostrophe that the text "-2" got.
    EXPECT_NE(RowsAsCsv({row}).find(",20500,"), std::string::npos);
}

// What a database holds reaches a terminal as plain text: no escape sequence gets through.
TEST(HistoryTable, ShowsRowsAsPlainTextCutToTheWidth) {
    HistoryRow row = SampleRow(kStart, "1-1.2", "failed");
    // An escape sequence ending in BEL; both control bytes must be gone from the table.
    row.station = "evil\x1b]0;title\x07";
    row.text = std::string(200, 'x');
    HistoryRow wide = SampleRow(kStart, "1-1.3", "updated");
    wide.text = "日本語のテキスト";
    // At width 140 the 200-character text is cut so that its line is exactly 140 bytes. A header
    // plus two rows makes three lines.
    const std::string table = RowsAsTable({row, wide}, 140);
    EXPECT_EQ(table.find('\x1b'), std::string::npos);
    EXPECT_EQ(table.find('\x07'), std::string::npos);
    const auto lines = Lines(table);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].substr(0, 2), "ID");
    EXPECT_NE(lines[1].find("failed (erase)"), std::string::npos);
    EXPECT_NE(lines[1].find("2026-03-01 08:15:00"), std::string::npos);
    EXPECT_EQ(lines[1].size(), 140u);
    EXPECT_NE(lines[2].find("日本語のテキスト"), std::string::npos);

    const std::string plain = RowsAsLines({row});
    EXPECT_EQ(plain.find('\x1b'), std::string::npos);
    EXPECT_EQ(Lines(plain).size(), 1u);
}

TEST(HistoryTable, CutsNeverInsideACharacter) {
    HistoryRow row = SampleRow(kStart, "1", "updated");
    row.text = "";
    // Each é is two bytes, so the 200-byte text must be cut at width 80, and the cut has to fall
    // between characters.
    for (int i = 0; i < 100; ++i)
        row.text += "é";
    const auto lines = Lines(RowsAsTable({row}, 80));
    ASSERT_EQ(lines.size(), 2u);
    // The last byte of the line ends a character.
    const std::string& line = lines[1];
    EXPECT_EQ(line.substr(line.size() - 2), "é");
}

TEST(HistorySummaryText, ListsEachPart) {
    HistorySummary summary;
    summary.all = {3, {{"updated", 2}, {"failed", 1}}};
    summary.byPort["1-1.1"] = {3, {{"updated", 2}, {"failed", 1}}};
    summary.reasons.push_back({"failed", "erase", "Updata faile", 1});
    // Rounds the start down to its hour, so 08:15:00.250 becomes 08:00, the hour that the text and
    // the JSON show.
    summary.hours.push_back({kStart - kStart % 3'600'000, 3, 2});
    const std::string text = SummaryAsText(summary);
    EXPECT_NE(text.find("3 attempt(s)"), std::string::npos);
    EXPECT_NE(text.find("1-1.1        3 attempt(s): 1 failed, 2 updated"), std::string::npos)
        << text;
    EXPECT_NE(text.find("1  failed (erase): Updata faile"), std::string::npos) << text;
    EXPECT_NE(text.find("2026-03-01 08:00  2 updated, 3 attempt(s)"), std::string::npos) << text;
    const auto json = SummaryAsJson(summary);
    EXPECT_EQ(json["ports"]["1-1.1"]["results"]["updated"], 2);
    EXPECT_EQ(json["hours"][0]["hour"], "2026-03-01T08:00:00.000Z");
}

}  // namespace
}  // namespace updater::history
