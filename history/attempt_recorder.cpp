/*
 * Writes attempt rows into a history store. Begin builds a row from the run's fixed description
 * plus the attempt's port, serial and numbers, stamps it with the injected clock and the running
 * result, and inserts it. Complete turns an outcome into its stable kind and step names and
 * completes the row with that id.
 */
#include "history/attempt_recorder.h"

#include "history/history_store.h"

namespace updater::history {

StoreRecorder::StoreRecorder(HistoryStore& store, RunDescription run, ProcessIdentity process,
                             std::function<std::int64_t()> utcNowMs,
                             std::function<void()> completed)
    : store_(store),
      run_(std::move(run)),
      process_(std::move(process)),
      utcNowMs_(std::move(utcNowMs)),
      completed_(std::move(completed)) {}

HistoryResult<std::int64_t> StoreRecorder::Begin(const AttemptStart& start) {
    HistoryRow row;
    row.station = run_.station;
    row.operatorName = run_.operatorName;
    row.program = run_.program;
    row.programVersion = run_.programVersion;
    row.variant = run_.variant;
    row.emulated = run_.emulated;
    row.port = start.port;
    row.serial = start.serial;
    row.packageName = run_.packageName;
    row.packageSha256 = run_.packageSha256;
    row.packageVersion = run_.packageVersion;
    row.signerKeyId = run_.signerKeyId;
    // The start time comes from the supplied clock function, not the system clock directly.
    row.startedMs = utcNowMs_();
    row.result = std::string(kRunning);
    row.attempt = start.attempt;
    row.deviceNumber = start.deviceNumber;
    row.process = process_;
    return store_.Insert(row);
}

HistoryStatus StoreRecorder::Complete(std::int64_t id, const UpdateOutcome& outcome,
                                      std::int64_t durationMs) {
    // Kinds and steps are stored as their names, for example Failed at Write becomes "failed" and
    // "write"; None is stored as "".
    const HistoryStatus status =
        store_.Complete(id, AttemptEnd{std::string(OutcomeKindName(outcome.kind)),
                                       std::string(UpdateStepName(outcome.step)), outcome.text,
                                       durationMs, outcome.device});
    // The completed callback runs only when the store's status tests true and a callback was
    // given, so a failed completion does not wake the sender.
    if (status && completed_)
        completed_();
    return status;
}

}  // namespace updater::history
