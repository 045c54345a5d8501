#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "cli/flash_command.h"
#include "cli/output_files.h"
#include "history/attempt_recorder.h"
#include "history/history_store.h"
#include "history/shared_record.h"
#include "package/update_package.h"

namespace updater::cli {

// The line's record of one `update_cli flash`: the store, opened and checked to be writable
// before any device is touched; the sender of the shared record; and the recorder that the
// run's updates record their attempts with. A run calls recorder().Begin before its first
// command to a device and recorder().Complete when the attempt ends; an error of either goes to
// Report, which says it and makes the run's status 1 (failed()); the update goes on.
class FlashHistory {
  public:
    FlashHistory() = default;
    // Gives the sender of the shared record at most a second for what is still to go.
    ~FlashHistory();
    FlashHistory(const FlashHistory&) = delete;
    FlashHistory& operator=(const FlashHistory&) = delete;

    // Opens what the options ask for (nothing with --no-history). nullopt to go on, or a usage
    // error after saying why the store cannot be used: `outputs` are files of the run it must
    // not be.
    std::optional<CommandEnd> Open(const FlashOptions& options,
                                   const std::vector<NamedInput>& outputs);

    // The run's package, once it is loaded and tested: every row names it, and the key of its
    // verified signature ("" when none was checked).
    void DescribePackage(const std::string& path, const std::string& sha256Hex,
                         const PackageVersion& version, const std::string& signerKeyId);

    // Records nothing before DescribePackage, and nothing at all with --no-history.
    history::AttemptRecorder& recorder();

    // Says what went wrong with the record, from any thread.
    void Report(const history::HistoryError& error);
    bool failed() const;

  private:
    bool recording_ = false;
    history::RunDescription run_;
    std::unique_ptr<history::HistoryStore> store_;
    std::unique_ptr<history::SharedRecordSync> sync_;
    std::unique_ptr<history::AttemptRecorder> recorder_;
    history::NoRecorder none_;
    mutable std::mutex mutex_;
    bool failed_ = false;
};

}  // namespace updater::cli
