/*
 * Keeps the run's line record. Open finds and checks the store before any device is touched, and
 * DescribePackage then builds the recorder that every row goes through. The destructor gives the
 * shared-record sender a bounded time for what is still unsent. Until DescribePackage has run, or
 * with --no-history, recorder() hands out a recorder that records nothing. Report and failed()
 * share a mutex, so update threads can flag a write error while the main thread reads it.
 */
#include "cli/flash_history.h"

#include <filesystem>

#include "app/program_name.h"
#include "app/utf8_path.h"
#include "cli/console_text.h"
#include "device/identify_reply.h"
#include "history/default_location.h"
#include "history/process_identity.h"
#include "history/utc_time.h"

namespace updater::cli {

namespace {
// What the end of a run gives the shared record at most: a server that is away never holds an
// update longer.
constexpr std::chrono::milliseconds kSyncBudget{1000};
}  // namespace

FlashHistory::~FlashHistory() {
    if (!sync_)
        return;
    // Finish waits at most kSyncBudget for the rows still to go.
    const history::SyncReport report = sync_->Finish(kSyncBudget);
    if (report.error) {
        // The rows stay marked and go with the next run, or with `update_cli history --sync`.
        SayFlash("the shared record: " + report.error->message +
                 "; the rows not sent go with the next run");
    }
}

std::optional<CommandEnd> FlashHistory::Open(const FlashOptions& options,
                                             const std::vector<NamedInput>& outputs) {
    // recording_ stays false here, so DescribePackage returns at once and recorder() keeps
    // returning none_.
    if (options.noHistory)
        return std::nullopt;
    std::filesystem::path path;
    if (!options.history.empty()) {
        path = Utf8Path(options.history);
    } else if (const auto standard = history::DefaultHistoryPath()) {
        path = *standard;
    } else {
        SayFlash(
            "no folder for the history: neither XDG_STATE_HOME nor HOME is set (--history FILE "
            "names one, --no-history runs without it)");
        return CommandEnd::UsageError;
    }
    // The history must differ from every file the run writes. With --all the per-port dumps
    // already come in `outputs` from FlashRun::OpenOutputs, so only the single dump file is added
    // here.
    std::vector<NamedInput> files = outputs;
    if (!options.dumpFlash.empty() && !options.all)
        files.push_back({"the flash dump", options.dumpFlash});
    if (const auto clash = OutputClash(PathUtf8(path), files)) {
        SayFlash("the history " + *clash);
        return CommandEnd::UsageError;
    }
    auto store = history::HistoryStore::Open(path, history::HistoryStore::Access::Write);
    if (!store) {
        SayFlash(store.error().message + " (--no-history runs without it)");
        return CommandEnd::UsageError;
    }
    store_ = std::move(store.value());
    // Rows left running by processes that are gone are interrupted: complete, and sent too.
    if (const auto marked = store_->MarkInterrupted(history::CheckProcess); !marked) {
        SayFlash(marked.error().message);
        return CommandEnd::UsageError;
    }
    if (!options.historySync.empty()) {
        auto sync = history::StartSharedRecordSync(*store_, options.historySync);
        if (!sync) {
            SayFlash(sync.error().message);
            return CommandEnd::UsageError;
        }
        sync_ = std::move(sync.value());
    }
    // This is set only after every check above has passed, so an Open that returned an error never
    // starts recording.
    recording_ = true;
    run_.station = options.station.empty() ? history::HostName() : options.station;
    run_.operatorName = options.operatorName;
    run_.program = "update_cli";
    run_.programVersion = ProgramVersion();
    run_.variant = options.direct ? "direct" : "handshake";
    run_.emulated = options.emulate;
    return std::nullopt;
}

void FlashHistory::DescribePackage(const std::string& path, const std::string& sha256Hex,
                                   const PackageVersion& version, const std::string& signerKeyId) {
    if (!recording_)
        return;
    run_.packageName = PathUtf8(Utf8Path(path).filename());
    run_.packageSha256 = sha256Hex;
    run_.packageVersion = VersionText(std::span(version).first(kVersionTextLength));
    run_.signerKeyId = signerKeyId;
    // The lambda captures the raw pointer, not the member. Without --history-sync the pointer is
    // null and completed rows nudge nothing.
    history::SharedRecordSync* sync = sync_.get();
    recorder_ = std::make_unique<history::StoreRecorder>(*store_, run_, history::CurrentProcess(),
                                                         history::UtcNowMs, [sync] {
                                                             if (sync)
                                                                 sync->RowCompleted();
                                                         });
}

history::AttemptRecorder& FlashHistory::recorder() {
    // Falls back to none_ so callers can record without checking whether history is on.
    return recorder_ ? *recorder_ : none_;
}

void FlashHistory::Report(const history::HistoryError& error) {
    std::lock_guard lock(mutex_);
    failed_ = true;
    SayFlash("the history: " + error.message);
}

bool FlashHistory::failed() const {
    std::lock_guard lock(mutex_);
    return failed_;
}

}  // namespace updater::cli
