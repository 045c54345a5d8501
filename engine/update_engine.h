#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "app/window_services.h"
#include "device/commands.h"
#include "device/identify.h"
#include "engine/update_outcome.h"
#include "engine/update_session.h"
#include "package/package_validation.h"

namespace updater {

// Which program the engine serves: `update` runs the connection handshake first and reports
// failed device steps on the status line only; `update_direct` has no handshake and shows each
// failed step in a message box as well.
enum class Variant { Update, Direct };

// What the update does when the device already has the package's version: ask the user through
// the window services (Yes goes on), or take the answer given beforehand.
enum class SameVersionPolicy { Ask, AlwaysYes, AlwaysNo };

// One update of one device: the worker that a progress page starts, on the session that holds
// the update's link, package and values. It reports through the window services and returns
// what the update came to.
class UpdateEngine final : public ProgressTarget {
  public:
    UpdateEngine(WindowServices& services, Variant variant, UpdateSession& session,
                 SameVersionPolicy sameVersion = SameVersionPolicy::Ask);
    ~UpdateEngine() override;
    UpdateEngine(const UpdateEngine&) = delete;
    UpdateEngine& operator=(const UpdateEngine&) = delete;

    // Starts a new update of the session: runs UpdateThreadProc on a thread of its own;
    // `onWorkerDone`, when given, is called on that thread once the worker has returned
    // (workerDone() is true by then).
    void Start(std::function<void()> onWorkerDone = {});
    // Tells the worker to stop at its next safe point: the report in progress fails, no later
    // one is sent, waits end early and nothing more is shown on the page. Any thread.
    void RequestStop();
    // Also true once the link is halted: nothing more may reach the device.
    bool stopRequested() const { return stop_.load(std::memory_order_acquire) || LinkHalted(); }
    // Waits for the worker thread to end (harmless when none was started).
    void Join();
    // True once the worker thread has returned.
    bool workerDone() const { return workerDone_.load(std::memory_order_acquire); }
    // What the update came to; read once workerDone() is true, or from the completion timer
    // on, which the worker starts once the outcome is set.
    const UpdateOutcome& outcome() const { return outcome_; }

    // The worker: package tests (nothing reaches the device for a package they refuse),
    // handshake (update only), update sequence, final status, completion timer. The instance
    // marker is held throughout. The completion timer starts for every outcome but a stop, a
    // declined update and a handshake that gave up.
    UpdateOutcome UpdateThreadProc();
    // The package tests that the flash plan opens with, run before anything is sent: the
    // refusal, after its box and the plan's failure text, when they refuse the package.
    std::optional<UpdateOutcome> PackageRefusal();
    // The connection handshake: nullopt when the device is ready, else how it ended.
    std::optional<UpdateOutcome> WaitForDevice();
    // One whole update of the device.
    UpdateOutcome RunUpdate();
    // The flash plan: nullopt on success, else how it failed.
    std::optional<UpdateOutcome> FlashAreas(AreaValues& lengths, AreaValues& checksums);
    // Progress step of a page transfer, before the data report at byte `n`.
    void ReportWriteProgress(std::uint32_t n) override;

    Variant variant() const { return variant_; }
    UpdateSession& session() { return session_; }

  private:
    bool LinkHalted() const { return session_.link.halted(); }
    bool Direct() const { return variant_ == Variant::Direct; }
    // A wait on the clock that ends early when the worker is told to stop.
    void Wait(std::uint32_t ms);
    // The session link's Open, refused once the worker is told to stop.
    std::int32_t OpenLink();
    void SetStatus(const std::string& text);
    // A failed device step: update_direct's box for it, and the outcome with the text the
    // user is left with.
    UpdateOutcome StepFailed(UpdateStep step, const char* directText);
    // Stores the percentage and posts the progress message for it.
    void SetPercent(std::int32_t percent);
    std::optional<UpdateOutcome> FlashArea(AreaId id);
    // Identifies the open device and, when it has the package's version, applies the
    // same-version policy: nullopt to go on, else Declined (the link is halted then) or Stopped
    // when a stop came while the question was open.
    std::optional<UpdateOutcome> IdentifyAndConfirm();

    // After the reconnect: nullopt when the device open now is the one that was switched (the
    // one whose USB serial number was `leftSerial`), or cannot be told from it because either
    // has no serial number; else the failed reconnect, after its status and update_direct's box.
    std::optional<UpdateOutcome> CheckReturnedDevice(const std::string& leftSerial);

    // The session's package tests, and the refusal's box when they refuse the package.
    PackageValidation TestPackage();
    // The worker's steps up to the update's outcome.
    UpdateOutcome Work();

    UpdateSession& session_;
    HidLink& link_;
    WindowServices& services_;
    const Variant variant_;
    const SameVersionPolicy sameVersion_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> workerDone_{false};
    std::optional<DeviceIdentity> identity_;  // of the last identify that got a reply
    UpdateOutcome outcome_;
    std::thread thread_;
};

}  // namespace updater
