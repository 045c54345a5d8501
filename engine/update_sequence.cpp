// One whole update of a device: switch to update mode, reconnection, flash plan, the two flash
// records and the over command.

#include <fmt/format.h>

#include "app/clock.h"
#include "app/runtime_random.h"
#include "engine/engine_messages.h"
#include "engine/flash_records.h"
#include "engine/update_engine.h"
#include "package/package_header.h"

namespace updater {

namespace {
constexpr std::uint32_t kAfterSwitchMs = 2000;
constexpr int kReconnectAttempts = 150;
constexpr std::uint32_t kReconnectPauseMs = 100;
constexpr std::uint32_t kAfterReconnectMs = 1000;
}  // namespace

std::optional<UpdateOutcome> UpdateEngine::CheckReturnedDevice(const std::string& leftSerial) {
    const std::string backSerial = link_.OpenSerial();
    if (leftSerial.empty() || backSerial.empty() || backSerial == leftSerial)
        return std::nullopt;
    // Nothing has been sent to it: writing it would put this update into a device that was
    // never identified, and leave the one that was switched half-done without a word.
    const std::string text = fmt::format(
        "Another device came back after the reset (USB serial number {}, not {}): nothing was "
        "written to it !",
        backSerial, leftSerial);
    SetStatus(text);
    if (Direct() && !stopRequested())
        services_.ShowMessage(StandardMessage(text));
    UpdateOutcome outcome = UpdateOutcome::Failed(UpdateStep::Reconnect, text);
    outcome.detail =
        fmt::format("another device came back (serial {}, not {})", backSerial, leftSerial);
    return outcome;
}

UpdateOutcome UpdateEngine::RunUpdate() {
    AreaValues lengths;
    AreaValues checksums;
    lengths.fill(kAbsentAreaSize);
    checksums.fill(kAbsentAreaSize);
    RuntimeRandom& random = session_.random;

    // Every way out closes the link.
    auto finish = [this](UpdateOutcome outcome) {
        link_.Close();
        return outcome;
    };

    OpenLink();
    if (auto ended = IdentifyAndConfirm())
        return finish(*std::move(ended));
    // What the host already knows of the device that leaves, to know it again when it is back.
    const std::string leftSerial = link_.OpenSerial();
    const bool switched = EnterUpdateMode(link_);
    link_.Close();
    if (!switched)
        return finish(StepFailed(UpdateStep::Switch, msg::kResetFailed));
    SetStatus(msg::kToUpdate);
    Wait(kAfterSwitchMs);
    bool reconnected = false;
    for (int attempt = 0; attempt < kReconnectAttempts && !reconnected; ++attempt) {
        reconnected = OpenLink() != 0;
        Wait(kReconnectPauseMs);
    }
    Wait(kAfterReconnectMs);
    if (!reconnected)
        return finish(StepFailed(UpdateStep::Reconnect, msg::kConnectFailed));
    if (auto other = CheckReturnedDevice(leftSerial))
        return finish(*std::move(other));

    if (auto failed = FlashAreas(lengths, checksums)) {
        SetStatus(msg::kPlanFailed);
        return finish(*std::move(failed));
    }

    random.Seed(GetTickCount());
    const RecordBuffer checkCode = BuildCheckCodeRecord(lengths, checksums, random);
    if (!EraseSectors(link_, kCheckCodeSector, 1))
        return finish(StepFailed(UpdateStep::Records, msg::kEraseCheckCodeFailed));
    if (!WritePages(link_, this, checkCode.data(), kCheckCodePage, 1))
        return finish(StepFailed(UpdateStep::Records, msg::kWriteCheckCodeFailed));

    // The file record's fixed part comes before the seeding, its random words after it.
    random.Seed(GetTickCount());
    const RecordBuffer file = BuildFileRecord(lengths, checksums, session_.header, random);
    if (!EraseSectors(link_, kFileRecordSector, 1))
        return finish(StepFailed(UpdateStep::Records, msg::kEraseFileFailed));
    if (!WritePages(link_, this, file.data(), kFileRecordPage, 1))
        return finish(StepFailed(UpdateStep::Records, msg::kWriteFileFailed));

    if (!session_.continuous && !SendOver(link_)) {
        if (!stopRequested())
            services_.ShowMessage(StandardMessage(msg::kSendOverFailed));
        return finish(UpdateOutcome::Failed(UpdateStep::Finish, msg::kSendOverFailed));
    }
    return finish(UpdateOutcome::Updated(msg::kUpdateSucceeded));
}

}  // namespace updater
