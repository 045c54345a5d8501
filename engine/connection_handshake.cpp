// The connection handshake of `update`: it waits until the device has been found nine times in
// a row, one second apart, switching it to update mode on the way, and gives up after 90
// attempts in a row without a device.

#include "engine/engine_messages.h"
#include "engine/update_engine.h"

namespace updater {

namespace {
constexpr std::uint32_t kStartWaitMs = 2000;
constexpr std::uint32_t kAttemptPauseMs = 1000;
constexpr std::uint32_t kSwitchPauseMs = 500;
constexpr int kMaxMisses = 90;
constexpr int kConfirmations = 7;  // after the first detection: nine opens in a row in all

const char* MissText(int misses) {
    switch (misses % 3) {
        case 1:
            return msg::kCheckDevice1;
        case 2:
            return msg::kCheckDevice2;
        default:
            return msg::kCheckDevice3;
    }
}
}  // namespace

std::optional<UpdateOutcome> UpdateEngine::WaitForDevice() {
    Wait(kStartWaitMs);
    int misses = 0;
    bool seen = false;
    int confirmations = 0;
    while (!stopRequested()) {
        Wait(kAttemptPauseMs);
        if (OpenLink() == 0) {
            seen = false;
            confirmations = 0;
            ++misses;
            SetStatus(MissText(misses));
            if (misses >= kMaxMisses)
                break;
            continue;
        }
        misses = 0;
        if (!seen) {
            // First detection: switch the device and look at it once more.
            confirmations = 0;
            seen = true;
            if (auto ended = IdentifyAndConfirm())
                return ended;
            // Whether a device was open is known already: it was.
            static_cast<void>(EnterUpdateMode(link_));
            link_.Close();
            Wait(kSwitchPauseMs);
            if (OpenLink() != 0) {
                if (auto ended = IdentifyAndConfirm())
                    return ended;
                link_.Close();
            }
            continue;
        }
        if (confirmations < kConfirmations) {
            ++confirmations;
            link_.Close();
            SetStatus(msg::kCheckDeviceConfirm);
            if (!stopRequested())
                services_.SetBarPosition(10 * confirmations);
            continue;
        }
        // The ninth open in a row.
        static_cast<void>(EnterUpdateMode(link_));
        OpenLink();
        Wait(kSwitchPauseMs);
        if (OpenLink() != 0) {
            if (auto ended = IdentifyAndConfirm())
                return ended;
            link_.Close();
        }
        SetStatus(msg::kProgress);
        if (stopRequested())
            return UpdateOutcome::Stopped();
        services_.SetBarPosition(0);
        return std::nullopt;
    }
    if (stopRequested())
        return UpdateOutcome::Stopped();
    SetStatus(msg::kHandshakeNoDevice);
    services_.SetBarPosition(0);
    return UpdateOutcome::GaveUp(msg::kHandshakeNoDevice);
}

}  // namespace updater
