#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/window_services.h"
#include "engine/update_engine.h"
#include "history/attempt_recorder.h"
#include "history/history_store.h"
#include "ui/attempt_log.h"

namespace updater::ui {

// The status a wizard ends with at once when its record cannot be kept, as update_cli does for
// a store it cannot use.
inline constexpr int kRecordUnusableStatus = 2;

// The line's record of a wizard run: the store at the default place, opened before the welcome
// page, and the rows of the run's updates, which its progress pages begin and complete. A row
// that cannot be written leaves the update going; the user learns of it in a box, and the
// program ends with status 1 instead of 0.
class WizardHistory final : public AttemptLog {
  public:
    WizardHistory(Variant variant, bool emulated);
    ~WizardHistory() override;
    WizardHistory(const WizardHistory&) = delete;
    WizardHistory& operator=(const WizardHistory&) = delete;

    // Opens the store at `path` (made on first use), or at the default place when none is
    // given; rows left running by processes that are gone become interrupted. nullopt to go on,
    // else the status to end with at once, after a box that says why.
    std::optional<int> Open(WindowServices& services,
                            const std::optional<std::filesystem::path>& path = std::nullopt);
    // The end of the run: what could not be written and was not shown yet goes into a box, and
    // a run that ended with 0 ends with 1 when any row could not be written.
    int Finish(WindowServices& services, int status);

    void PackageLoaded(const RecordedPackage& package) override;
    std::optional<std::int64_t> Began(const RecordedAttempt& attempt) override;
    void Ended(std::int64_t row, const UpdateOutcome& outcome, std::uint64_t durationMs) override;
    std::optional<std::string> TakeUnshownError() override;

  private:
    void Fail(const history::HistoryError& error);

    history::RunDescription run_;
    std::unique_ptr<history::HistoryStore> store_;
    std::unique_ptr<history::StoreRecorder> recorder_;  // once the package is loaded
    bool failed_ = false;
    std::optional<std::string> unshown_;
};

}  // namespace updater::ui
