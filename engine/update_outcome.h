#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "device/identify.h"

namespace updater {

// How one update of one device ended.
enum class OutcomeKind {
    Updated,   // every step succeeded
    Failed,    // a device step failed; `step` says which
    Declined,  // the device has the package's version and the update was declined
    Refused,   // the package was refused before anything reached the device
    GaveUp,    // no device to update: the handshake gave up, or none was found
    Stopped,   // stopped by the user or a signal
};

// The device step at which an update failed.
enum class UpdateStep {
    None,
    Switch,     // the command that switches the device into update mode
    Reconnect,  // the device did not come back after its reset
    Layout,     // the layout command
    Erase,      // erasing an area's sectors
    Write,      // writing an area's pages
    Records,    // the check-code and file records
    Finish,     // the over command
};

// What one update of one device came to: the kind, the failed step, and the text the user was
// shown for it (the status line's final text, a box's text, or the refusal's message).
struct UpdateOutcome {
    OutcomeKind kind = OutcomeKind::Stopped;
    UpdateStep step = UpdateStep::None;
    std::string text;
    std::optional<DeviceIdentity> device;  // set once the device answered its identify
    // A failure's cause in a few words when its step alone does not say it ("another device came
    // back ..."); empty otherwise.
    std::string detail;

    bool updated() const { return kind == OutcomeKind::Updated; }

    static UpdateOutcome Updated(std::string text) {
        return {OutcomeKind::Updated, UpdateStep::None, std::move(text), std::nullopt, {}};
    }
    static UpdateOutcome Failed(UpdateStep step, std::string text) {
        return {OutcomeKind::Failed, step, std::move(text), std::nullopt, {}};
    }
    static UpdateOutcome Declined(std::string text) {
        return {OutcomeKind::Declined, UpdateStep::None, std::move(text), std::nullopt, {}};
    }
    static UpdateOutcome Refused(std::string text) {
        return {OutcomeKind::Refused, UpdateStep::None, std::move(text), std::nullopt, {}};
    }
    static UpdateOutcome GaveUp(std::string text) {
        return {OutcomeKind::GaveUp, UpdateStep::None, std::move(text), std::nullopt, {}};
    }
    static UpdateOutcome Stopped() { return {}; }
};

// Stable lower-case names, for traces, JSON and records: "updated", "failed", "declined",
// "refused", "gave-up", "stopped"; and "", "switch", "reconnect", "layout", "erase", "write",
// "records", "finish".
std::string_view OutcomeKindName(OutcomeKind kind);
std::string_view UpdateStepName(UpdateStep step);
// The reverse: nullopt for a name that is none of them.
std::optional<OutcomeKind> OutcomeKindFromName(std::string_view name);
std::optional<UpdateStep> UpdateStepFromName(std::string_view name);

}  // namespace updater
