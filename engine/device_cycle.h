#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "engine/update_outcome.h"
#include "engine/update_session.h"

namespace updater {

// How many devices a run takes on and what they came to, shared by every port's cycle of the
// run. Thread-safe.
class DeviceCount {
  public:
    explicit DeviceCount(std::uint32_t limit = 0) : limit_(limit) {}  // 0: no limit

    // Takes on a new device: its number in the run (the first is 1), or nullopt when the devices
    // taken on reach the limit already.
    std::optional<std::uint32_t> Admit();
    // A device taken on is done with: updated, or failed.
    void Count(bool updated);
    // One more update ran to its end.
    void AddAttempt();
    // Every device that the limit allows has been counted.
    bool Reached() const;

    std::uint32_t updated() const;
    std::uint32_t failed() const;
    std::uint32_t attempts() const;

  private:
    const std::uint32_t limit_;
    mutable std::mutex mutex_;
    std::uint32_t admitted_ = 0;
    std::uint32_t updated_ = 0;
    std::uint32_t failed_ = 0;
    std::uint32_t attempts_ = 0;
};

// What one device came to once it was counted.
struct DeviceResult {
    UpdateOutcome outcome;      // of its last update
    std::uint32_t updates = 0;  // updates that ran to their end on it
    bool givenUp = false;       // failed again after its retries, in continuous mode
    bool removed = false;       // taken away before its failed update could be tried again

    bool updated() const { return outcome.updated() && !removed; }
};

// Why a device did not count as updated, in a few words: the failed step, the refusal, "given
// up after 3 failed updates" ...; empty for an updated device.
std::string FailureReason(const DeviceResult& result);

// The rules of one cycle.
struct CycleRules {
    // Continuous mode: after each device the cycle waits for the next one.
    bool continuous = false;
    // How often a device whose update failed is tried again while it stays connected; nullopt:
    // for as long as it stays connected.
    std::optional<std::uint32_t> retries;
};

// The device cycle of one port: the update of the open device, the completion pause, and in
// continuous mode the polls for the next device at fixed 200 ms deadlines, the retries of a
// failed device while it stays connected, and the hand-over to the next device while the
// run's count allows one. It sends nothing itself but the polls' opens: its driver runs the
// updates and waits for the deadlines (a thread of update_cli, the wizard's page timers), and
// steps it with what happened.
class DeviceCycle {
  public:
    enum class Phase {
        Update,  // the driver runs an update of the open device, then calls UpdateEnded
        Pause,   // the completion pause: PauseEnded at deadline()
        Poll,    // a poll for the next device: Poll at deadline()
        Ended,
    };

    // The first device is open already: it has to be admitted to `count` by the caller, which
    // got `firstDevice` as its number. The session's updates follow the rules' mode from now on.
    DeviceCycle(UpdateSession& session, CycleRules rules, DeviceCount& count,
                std::uint32_t firstDevice = 1);

    Phase phase() const { return phase_; }
    // When the pause ends, or the next poll is due.
    std::uint64_t deadline() const { return deadline_; }
    // The device connected last is done with: updated, or given up.
    bool deviceDone() const { return deviceDone_; }
    // In the Update phase: the number of the update about to run among the device's updates (2
    // and on are retries), and the device's number in the run.
    std::uint32_t attempt() const { return updates_ + 1; }
    std::uint32_t deviceNumber() const { return deviceNumber_; }

    // The update of the open device ended at `nowMs`. Returns the device's result once it is
    // counted. Next: the completion pause; the end after a stop, a declined update or a
    // handshake that gave up.
    std::optional<DeviceResult> UpdateEnded(const UpdateOutcome& outcome, std::uint64_t nowMs);
    // The completion pause is over. Next: the first poll 200 ms on in continuous mode, else the
    // end; the end also once the count is reached.
    void PauseEnded(std::uint64_t nowMs);
    // One poll for the next device, which opens the session's link. Next: another poll, the
    // update of the device handed over, or the end when the count allows no other device.
    // Returns the result of a device whose failed update waited for a retry and that was taken
    // away.
    std::optional<DeviceResult> Poll();
    // A device was opened by other means: its update comes next. False, and the end, when the
    // count allows no other device.
    bool HandOver();
    // Ends the cycle: a stop, or no device can come any more.
    void End() { phase_ = Phase::Ended; }

  private:
    DeviceResult CountDevice(DeviceResult result);

    UpdateSession& session_;
    const CycleRules rules_;
    DeviceCount& count_;
    Phase phase_ = Phase::Update;
    std::uint64_t deadline_ = 0;
    bool deviceDone_ = false;
    std::uint32_t updates_ = 0;        // of the device connected now
    std::uint32_t failedUpdates_ = 0;  // of the device connected now
    std::uint32_t deviceNumber_ = 1;   // of the device connected now
    UpdateOutcome lastOutcome_;        // of the device connected now
};

}  // namespace updater
