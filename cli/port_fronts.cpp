/*
 * Implements the two PortFront kinds that PortRun calls on a port's thread. BeginUpdate points the
 * window services at the session's atomic percent, and for the hub front also at its remaining
 * time, then returns them. Counted tells the console, or the port's line and trace, about a
 * counted device. DeviceDone and DeviceMayStillCome drive the emulated hub, when there is one, to
 * replace devices and to say whether more can come; without emulation both fronts keep waiting.
 */
#include "cli/port_fronts.h"

#include <fmt/format.h>

#include "cli/console_text.h"

namespace updater::cli {

WindowServices& ConsolePortFront::BeginUpdate(UpdateSession& session) {
    if (emulation_ != nullptr)
        emulation_->UpdateStarts();
    // The lambda holds `session` by reference, so the destructor clears the source with an empty
    // function.
    services_.SetPercentSource(
        [&session] { return session.percent.load(std::memory_order_acquire); });
    return services_;
}

void ConsolePortFront::Counted(const DeviceResult& result) {
    if (result.givenUp)
        SayFlash(fmt::format("giving up on this device after {} failed updates", result.updates));
}

void ConsolePortFront::DeviceDone(std::uint64_t nowMs) {
    if (emulation_ != nullptr)
        emulation_->ReplaceDevice(nowMs);
}

bool ConsolePortFront::DeviceMayStillCome(std::uint64_t nowMs) {
    if (emulation_ == nullptr)
        return true;
    // The hub replaces a lost device at `nowMs` first, so the check below already sees that
    // replacement.
    emulation_->ReplaceLostDevice(nowMs);
    if (emulation_->DeviceMayAppear())
        return true;
    SayFlash("no further device can come: every emulated device has been connected and is gone");
    return false;
}

WindowServices& HubPortFront::BeginUpdate(UpdateSession& session) {
    // Remembers the device now in this port's slot; updatedDevice() returns it later.
    if (Emulated())
        updatedDevice_ = emulation_->bus()->device(*slot_);
    services_.SetProgressSource(
        [&session] { return session.percent.load(std::memory_order_acquire); },
        [&session] { return session.remainingMs; });
    return services_;
}

void HubPortFront::Counted(const DeviceResult& result) {
    const std::string why = FailureReason(result);
    board_.Done(port_, result.updated(), why);
    trace_.Emit("result", {{"port", port_},
                           {"updated", result.updated()},
                           {"why", why},
                           {"outcome", OutcomeKindName(result.outcome.kind)},
                           {"step", UpdateStepName(result.outcome.step)}});
}

void HubPortFront::DeviceDone(std::uint64_t nowMs) {
    if (Emulated())
        emulation_->ReplaceOnPort(*slot_, nowMs, countLimit_);
}

bool HubPortFront::DeviceMayStillCome(std::uint64_t) {
    return !Emulated() || emulation_->DeviceMayAppearOnPort(*slot_);
}

}  // namespace updater::cli
