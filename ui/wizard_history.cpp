/*
 * Keeps the history store's record of one wizard run. Open comes first and opens the store.
 * PackageLoaded then starts a recorder for the run's description, and Began and Ended write each
 * attempt's row through it. Until both have happened, the row calls do nothing. A failed write
 * does not stop the run: Fail logs it to stderr, marks the run failed and keeps the first message
 * until TakeUnshownError or Finish takes it.
 */
#include "ui/wizard_history.h"

#include <cstdio>
#include <span>
#include <utility>

#include "app/program_name.h"
#include "app/utf8_path.h"
#include "device/identify_reply.h"
#include "history/default_location.h"
#include "history/process_identity.h"
#include "history/utc_time.h"

namespace updater::ui {

namespace {

constexpr const char* kUnusable =
    "The history of the updates cannot be kept, so nothing is "
    "updated: ";
constexpr const char* kUnwritten = "An update could not be written to the history: ";

}  // namespace

WizardHistory::WizardHistory(Variant variant, bool emulated) {
    run_.station = history::HostName();
    // Only Direct is named as such; every other variant is recorded as the handshake program.
    run_.program = variant == Variant::Direct ? "update_direct" : "update";
    run_.programVersion = ProgramVersion();
    run_.variant = variant == Variant::Direct ? "direct" : "handshake";
    run_.emulated = emulated;
}

WizardHistory::~WizardHistory() = default;

std::optional<int> WizardHistory::Open(WindowServices& services,
                                       const std::optional<std::filesystem::path>& path) {
    // Each refusal is written both to stderr and into a box, and gives kRecordUnusableStatus as
    // the status to end with.
    auto refuse = [&services](const std::string& why) {
        std::fprintf(stderr, "%s: %s\n", ProgramName().c_str(), why.c_str());
        services.ShowMessage(StandardMessage(kUnusable + why));
        return kRecordUnusableStatus;
    };
    // An explicit path wins; without one, the default location may yield no folder at all.
    const auto where = path ? path : history::DefaultHistoryPath();
    if (!where)
        return refuse("no folder for the history: neither XDG_STATE_HOME nor HOME is set");
    auto store = history::HistoryStore::Open(*where, history::HistoryStore::Access::Write);
    if (!store)
        return refuse(store.error().message);
    // Rows of processes that are gone are marked before the store is kept, so a failure here also
    // leaves store_ empty and refuses the run.
    if (const auto marked = store.value()->MarkInterrupted(history::CheckProcess); !marked)
        return refuse(marked.error().message);
    store_ = std::move(store.value());
    return std::nullopt;
}

int WizardHistory::Finish(WindowServices& services, int status) {
    if (const auto error = TakeUnshownError())
        services.ShowMessage(StandardMessage(*error));
    // Only a clean exit changes: failed_ with status 0 gives 1, while a status of 3 stays 3.
    return failed_ && status == 0 ? 1 : status;
}

void WizardHistory::PackageLoaded(const RecordedPackage& package) {
    if (!store_)
        return;
    // The recorder is made only here, so rows wait on a loaded package; a second package replaces
    // both the description and the recorder.
    run_.packageName = PathUtf8(Utf8Path(package.path).filename());
    run_.packageSha256 = package.sha256Hex;
    // Only the first kVersionTextLength bytes of the version become text.
    run_.packageVersion = VersionText(std::span(package.version).first(kVersionTextLength));
    run_.signerKeyId = package.signerKeyId;
    recorder_ = std::make_unique<history::StoreRecorder>(*store_, run_, history::CurrentProcess(),
                                                         history::UtcNowMs);
}

std::optional<std::int64_t> WizardHistory::Began(const RecordedAttempt& attempt) {
    if (!recorder_)
        return std::nullopt;
    const auto row =
        recorder_->Begin({attempt.port, attempt.serial, attempt.attempt, attempt.deviceNumber});
    // A row that cannot begin is reported, and the caller gets nullopt in place of a row number.
    if (!row) {
        Fail(row.error());
        return std::nullopt;
    }
    return row.value();
}

void WizardHistory::Ended(std::int64_t row, const UpdateOutcome& outcome,
                          std::uint64_t durationMs) {
    if (!recorder_)
        return;
    if (const auto completed =
            recorder_->Complete(row, outcome, static_cast<std::int64_t>(durationMs));
        !completed)
        Fail(completed.error());
}

std::optional<std::string> WizardHistory::TakeUnshownError() {
    // Taking the message clears it, so each one is shown once.
    return std::exchange(unshown_, std::nullopt);
}

void WizardHistory::Fail(const history::HistoryError& error) {
    std::fprintf(stderr, "%s: the history: %s\n", ProgramName().c_str(), error.message.c_str());
    // failed_ is never cleared, so a single failed row turns the run's final 0 into 1.
    failed_ = true;
    // One box says it for every row that failed since the last one.
    if (!unshown_)
        unshown_ = kUnwritten + error.message;
}

}  // namespace updater::ui
