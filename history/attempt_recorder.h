#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/update_outcome.h"
#include "history/history_result.h"
#include "history/history_row.h"

namespace updater::history {

class HistoryStore;

// What stays the same for every attempt of one run.
struct RunDescription {
    std::string station;  // the host name unless --station says otherwise
    std::string operatorName;
    std::string program;  // update, update_direct or update_cli
    std::string programVersion;
    std::string variant;  // "handshake" or "direct"
    bool emulated = false;
    std::string packageName;  // the file name, without its folder
    std::string packageSha256;
    std::string packageVersion;
    std::string signerKeyId;  // of the package's verified signature; "" when none was checked
};

// What a run knows of an attempt before its first command reaches the device.
struct AttemptStart {
    std::string port;
    std::string serial;
    std::uint32_t attempt = 1;       // of this device: 2 and on are retries
    std::uint32_t deviceNumber = 1;  // in a continuous run
};

// Records each attempt of a run: Begin before the first command to the device commits a
// "running" row, Complete when the attempt has ended completes it. An error is for the caller
// to report: the run's status becomes 1, the update itself goes on.
class AttemptRecorder {
  public:
    virtual ~AttemptRecorder() = default;
    // The new row's id.
    virtual HistoryResult<std::int64_t> Begin(const AttemptStart& start) = 0;
    // `durationMs` from Begin to the end, on the run's clock.
    virtual HistoryStatus Complete(std::int64_t id, const UpdateOutcome& outcome,
                                   std::int64_t durationMs) = 0;
};

// --no-history: records nothing.
class NoRecorder final : public AttemptRecorder {
  public:
    HistoryResult<std::int64_t> Begin(const AttemptStart&) override { return std::int64_t{0}; }
    HistoryStatus Complete(std::int64_t, const UpdateOutcome&, std::int64_t) override {
        return Done{};
    }
};

// Records into a store. `completed` runs after each row is completed (it wakes the shared
// record's sender).
class StoreRecorder final : public AttemptRecorder {
  public:
    StoreRecorder(HistoryStore& store, RunDescription run, ProcessIdentity process,
                  std::function<std::int64_t()> utcNowMs, std::function<void()> completed = {});

    HistoryResult<std::int64_t> Begin(const AttemptStart& start) override;
    HistoryStatus Complete(std::int64_t id, const UpdateOutcome& outcome,
                           std::int64_t durationMs) override;

  private:
    HistoryStore& store_;
    const RunDescription run_;
    const ProcessIdentity process_;
    const std::function<std::int64_t()> utcNowMs_;
    const std::function<void()> completed_;
};

}  // namespace updater::history
