#include "engine/device_cycle.h"

#include <fmt/format.h>

#include "app/window_services.h"
#include "engine/continuous_poll.h"

namespace updater {

std::optional<std::uint32_t> DeviceCount::Admit() {
    std::lock_guard lock(mutex_);
    if (limit_ != 0 && admitted_ >= limit_)
        return std::nullopt;
    return ++admitted_;
}

void DeviceCount::Count(bool updated) {
    std::lock_guard lock(mutex_);
    ++(updated ? updated_ : failed_);
}

void DeviceCount::AddAttempt() {
    std::lock_guard lock(mutex_);
    ++attempts_;
}

bool DeviceCount::Reached() const {
    std::lock_guard lock(mutex_);
    return limit_ != 0 && updated_ + failed_ >= limit_;
}

std::uint32_t DeviceCount::updated() const {
    std::lock_guard lock(mutex_);
    return updated_;
}

std::uint32_t DeviceCount::failed() const {
    std::lock_guard lock(mutex_);
    return failed_;
}

std::uint32_t DeviceCount::attempts() const {
    std::lock_guard lock(mutex_);
    return attempts_;
}

std::string FailureReason(const DeviceResult& result) {
    if (result.removed)
        return "removed before it could be tried again";
    if (result.givenUp)
        return fmt::format("given up after {} failed updates", result.updates);
    const UpdateOutcome& outcome = result.outcome;
    switch (outcome.kind) {
        case OutcomeKind::Updated:
            return {};
        case OutcomeKind::Failed:
            if (!outcome.detail.empty())
                return fmt::format("{} step failed: {}", UpdateStepName(outcome.step),
                                   outcome.detail);
            return fmt::format("{} step failed", UpdateStepName(outcome.step));
        case OutcomeKind::Declined:
            return "it has the package's version and the update was declined";
        case OutcomeKind::Refused:
        case OutcomeKind::GaveUp:
            return outcome.text.empty() ? "no device" : outcome.text;
        case OutcomeKind::Stopped:
            break;
    }
    return "stopped";
}

DeviceCycle::DeviceCycle(UpdateSession& session, CycleRules rules, DeviceCount& count,
                         std::uint32_t firstDevice)
    : session_(session), rules_(rules), count_(count), deviceNumber_(firstDevice) {
    // The updates of a continuous run leave the devices in update mode.
    session_.continuous = rules_.continuous;
}

DeviceResult DeviceCycle::CountDevice(DeviceResult result) {
    count_.Count(result.updated());
    deviceDone_ = true;
    updates_ = 0;
    failedUpdates_ = 0;
    return result;
}

std::optional<DeviceResult> DeviceCycle::UpdateEnded(const UpdateOutcome& outcome,
                                                     std::uint64_t nowMs) {
    lastOutcome_ = outcome;
    switch (outcome.kind) {
        case OutcomeKind::Stopped:
            phase_ = Phase::Ended;
            return std::nullopt;
        case OutcomeKind::Declined:
        case OutcomeKind::GaveUp:
            // The device is left as it is, and the cycle ends with it.
            phase_ = Phase::Ended;
            return CountDevice({outcome, updates_});
        case OutcomeKind::Updated:
        case OutcomeKind::Failed:
        case OutcomeKind::Refused:
            break;
    }
    count_.AddAttempt();
    ++updates_;
    phase_ = Phase::Pause;
    deadline_ = nowMs + kCompletionTimerMs;
    if (outcome.updated() || !rules_.continuous)
        return CountDevice({outcome, updates_});
    ++failedUpdates_;
    if (rules_.retries && failedUpdates_ > *rules_.retries)
        return CountDevice({outcome, updates_, /*givenUp=*/true});
    deviceDone_ = false;  // tried again while it stays connected
    return std::nullopt;
}

void DeviceCycle::PauseEnded(std::uint64_t nowMs) {
    if (!rules_.continuous || count_.Reached()) {
        phase_ = Phase::Ended;
        return;
    }
    phase_ = Phase::Poll;
    deadline_ = nowMs + kPollTimerMs;
}

std::optional<DeviceResult> DeviceCycle::Poll() {
    if (count_.Reached()) {
        // Other ports counted the devices the run was to take on.
        phase_ = Phase::Ended;
        return std::nullopt;
    }
    // Polls at fixed times: what one poll costs does not move the next.
    deadline_ += kPollTimerMs;
    if (PollForNextDevice(session_, deviceDone_) == PollOutcome::HandOver) {
        HandOver();
        return std::nullopt;
    }
    if (deviceDone_ || session_.poll.absentTicks < kAbsentPollsToForget)
        return std::nullopt;
    // The device whose update failed was taken away before it could be tried again.
    DeviceResult removed = CountDevice({lastOutcome_, updates_, false, /*removed=*/true});
    if (count_.Reached())
        phase_ = Phase::Ended;
    return removed;
}

bool DeviceCycle::HandOver() {
    // A device that is done with makes room for a new one; a retry is the same device.
    if (deviceDone_) {
        const auto admitted = count_.Admit();
        if (!admitted) {
            session_.link.Close();
            phase_ = Phase::Ended;
            return false;
        }
        deviceNumber_ = *admitted;
    }
    deviceDone_ = false;
    phase_ = Phase::Update;
    return true;
}

}  // namespace updater
