/*
 * Turns `update_cli history` options into one of three runs, chosen in this order: reading the
 * shared record named by --from, sending the unsent local rows to the one named by --sync, or
 * reading the local store. AddHistoryCommand declares the options with validators. Those
 * validators let FilterOf parse the time and limit texts again without checking. Show is the
 * common end of both reading paths. It builds the filter, then prints either a summary or the
 * rows, in the format the flags and the terminal choose. Each failure is told on stderr and ends
 * the command as Failed or UsageError.
 */
#include "cli/history_command.h"

#include <fmt/format.h>

#include <cstdio>

#include "app/utf8_path.h"
#include "cli/console_input.h"
#include "cli/console_output.h"
#include "cli/number_parsing.h"
#include "history/default_location.h"
#include "history/history_export.h"
#include "history/history_store.h"
#include "history/history_table.h"
#include "history/process_identity.h"
#include "history/shared_record.h"
#include "history/utc_time.h"
#include "package/sha256.h"

namespace updater::cli {

namespace {

using namespace updater::history;

// How long `history --from` and `history --sync` wait for the shared record: a command run by
// hand may wait longer than an update does.
constexpr SyncTimeouts kCommandTimeouts{std::chrono::seconds(10), std::chrono::seconds(60)};

// Messages go to stderr with a "history: " prefix, so stdout carries only rows, a summary or the
// sent count.
void SayHistory(const std::string& text) {
    std::fprintf(stderr, "history: %s\n", text.c_str());
}

// An empty text leaves its filter field unset. Non-empty --since, --until and --limit have passed
// the parser's checks, so their parses succeed here. For example, --limit 25 sets limit to 25.
HistoryFilter FilterOf(const HistoryOptions& o) {
    HistoryFilter filter;
    if (!o.since.empty())
        filter.sinceMs = ParseUtc(o.since);
    if (!o.until.empty())
        filter.untilMs = ParseUtc(o.until);
    filter.station = o.station;
    filter.port = o.port;
    filter.serial = o.serial;
    filter.outcome = o.outcome;
    filter.packageSha256 = o.packageSha256;
    if (!o.limit.empty())
        filter.limit = ParseDecimalU32(o.limit);
    return filter;
}

void Print(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// Both reading paths end here, the local store and the shared record alike, through the SqlSource
// they share.
CommandEnd Show(SqlSource& source, const HistoryOptions& o) {
    const HistoryFilter filter = FilterOf(o);
    // --summary wins over the row formats. With --json the summary is one JSON object with a
    // newline added; otherwise it is text.
    if (o.summary) {
        const auto summary = Summarize(source, filter, CheckProcess);
        if (!summary) {
            SayHistory(summary.error().message);
            return CommandEnd::Failed;
        }
        Print(o.json ? DumpJson(SummaryAsJson(summary.value())) + "\n"
                     : SummaryAsText(summary.value()));
        return CommandEnd::Succeeded;
    }
    const auto rows = ListRows(source, filter, CheckProcess);
    if (!rows) {
        SayHistory(rows.error().message);
        return CommandEnd::Failed;
    }
    // Format order: JSON lines, then CSV, then a table fitted to OutputColumns() only when stdout
    // is a terminal, and plain lines otherwise, so piped output keeps one line per row.
    if (o.json)
        Print(RowsAsJsonLines(rows.value()));
    else if (o.csv)
        Print(RowsAsCsv(rows.value()));
    else if (OutputIsTerminal())
        Print(RowsAsTable(rows.value(), OutputColumns()));
    else
        Print(RowsAsLines(rows.value()));
    return CommandEnd::Succeeded;
}

// The store asked for, or the default one; nullopt after saying why not.
std::optional<std::filesystem::path> StorePath(const HistoryOptions& o) {
    // An explicit --history path is taken as given through Utf8Path. nullopt comes only when there
    // is neither that path nor a default location.
    if (!o.history.empty())
        return Utf8Path(o.history);
    if (auto path = DefaultHistoryPath())
        return path;
    SayHistory("no folder for the history: neither XDG_STATE_HOME nor HOME is set");
    return std::nullopt;
}

}  // namespace

void AddHistoryCommand(CLI::App& app, HistoryOptions& o) {
    auto* history = app.add_subcommand(
        "history",
        "The line's record: every update attempt, newest first, as a table on a terminal and "
        "one tab-separated line per row otherwise. Exit 0, 1 when the record cannot be read or "
        "the rows cannot be sent, 2 on a usage error.");
    history->add_option("--history", o.history,
                        "The record (default: $XDG_STATE_HOME/device-updater/history.db)");
    // CLI11 checks accept on an empty string and reject with the returned text, so the message
    // quotes the text that was refused.
    auto time = [](const std::string& text) {
        return ParseUtc(text) ? std::string()
                              : "expected a UTC time such as 2026-03-01 or 2026-03-01T08:15:00, "
                                "not \"" +
                                    text + "\"";
    };
    history->add_option("--since", o.since, "Rows that started at this UTC time or later")
        ->check(time);
    history->add_option("--until", o.until, "Rows that started before this UTC time")->check(time);
    history->add_option("--station", o.station, "Rows of this station");
    history->add_option("--port", o.port, "Rows of this USB port, or of ports like 1-1.*");
    history->add_option("--serial", o.serial, "Rows of the device with this USB serial number");
    history
        ->add_option("--outcome", o.outcome,
                     "Rows that came to this: updated, failed, declined, refused, gave-up, "
                     "stopped, running or interrupted")
        ->check([](const std::string& text) {
            return IsResultName(text) ? std::string()
                                      : "expected updated, failed, declined, refused, gave-up, "
                                        "stopped, running or interrupted, not \"" +
                                            text + "\"";
        });
    history
        ->add_option("--package-sha256", o.packageSha256, "Rows of the package with this SHA-256")
        ->check([](const std::string& text) {
            return ParseSha256Hex(text) ? std::string() : "expected 64 hex digits";
        });
    // Only plain decimal digits are accepted, so "0x10" and "-1" are rejected here rather than in
    // FilterOf.
    history->add_option("--limit", o.limit, "The newest N rows")->check([](const std::string& t) {
        return ParseDecimalU32(t) ? std::string() : "expected a whole number";
    });
    auto* summary = history->add_flag(
        "--summary", o.summary,
        "Counts per outcome and per port, failure reasons ranked, devices per hour");
    auto* json = history->add_flag("--json", o.json, "One JSON object per row (or the summary)");
    auto* csv = history->add_flag("--csv", o.csv, "Comma-separated values for a spreadsheet");
    // CSV cannot be combined with JSON or the summary. --json and --summary together give the
    // summary as JSON.
    csv->excludes(json)->excludes(summary);
    auto* from = history->add_option("--from", o.from,
                                     "Read the shared PostgreSQL record at this URL instead "
                                     "(Linux only)");
    auto* sync = history->add_option(
        "--sync", o.sync,
        "Send the rows not sent yet to the shared PostgreSQL record at this URL (Linux only)");
    // A sync prints only a count of rows sent, so it excludes reading from the shared record and
    // all display formats.
    sync->excludes(from)->excludes(summary)->excludes(json)->excludes(csv);
}

CommandEnd RunHistory(const HistoryOptions& o) {
    // --from is handled before the store path is resolved, so reading the shared record needs
    // neither --history nor HOME.
    if (!o.from.empty()) {
        const auto shared = OpenSharedRecord(o.from, kCommandTimeouts);
        if (!shared) {
            SayHistory(shared.error().message);
            // A text that is a shared record URL but cannot be opened ends as Failed (exit 1). A
            // text that is not such a URL at all is a UsageError (exit 2).
            return IsSharedRecordUrl(o.from) ? CommandEnd::Failed : CommandEnd::UsageError;
        }
        return Show(*shared.value(), o);
    }
    const auto path = StorePath(o);
    if (!path)
        return CommandEnd::Failed;
    if (!o.sync.empty()) {
        // The URL is checked before the store is opened for writing, so a mistyped URL leaves the
        // store untouched.
        if (!IsSharedRecordUrl(o.sync)) {
            SayHistory("\"" + o.sync + "\" is not a PostgreSQL URL (postgresql://HOST/DATABASE)");
            return CommandEnd::UsageError;
        }
        // Write access is needed because MarkInterrupted changes rows before any are sent.
        auto store = HistoryStore::Open(*path, HistoryStore::Access::Write);
        if (!store) {
            SayHistory(store.error().message);
            return CommandEnd::Failed;
        }
        // Rows of processes that are gone are complete now, as interrupted, and go too.
        if (const auto marked = store.value()->MarkInterrupted(CheckProcess); !marked) {
            SayHistory(marked.error().message);
            return CommandEnd::Failed;
        }
        const auto sent = SendUnsentRows(*store.value(), o.sync, kCommandTimeouts);
        if (!sent) {
            SayHistory(sent.error().message);
            return CommandEnd::Failed;
        }
        // The count goes to stdout, after the rows were sent and the interrupted ones marked.
        std::printf("%lld row(s) sent\n", static_cast<long long>(sent.value()));
        return CommandEnd::Succeeded;
    }
    std::error_code error;
    // This applies only to the default path. A missing explicit --history file reaches Open and
    // fails there. With an error_code, an existence check that errors also counts as absent.
    if (o.history.empty() && !std::filesystem::exists(*path, error)) {
        // Nothing recorded on this machine yet: an empty record, not an error.
        SayHistory("no attempt has been recorded yet (" + path->string() + ")");
        // Only CSV prints something for no rows: whatever RowsAsCsv gives for an empty list. The
        // other formats print nothing.
        if (o.csv)
            Print(RowsAsCsv({}));
        return CommandEnd::Succeeded;
    }
    // Read access is enough for listing and summarising.
    auto store = HistoryStore::Open(*path, HistoryStore::Access::Read);
    if (!store) {
        SayHistory(store.error().message);
        return CommandEnd::Failed;
    }
    return Show(*store.value(), o);
}

}  // namespace updater::cli
