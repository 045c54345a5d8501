#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "app/window_services.h"
#include "device/commands.h"
#include "device/identify.h"
#include "engine/update_session.h"
#include "package/package_validation.h"

namespace updater {

// Which program the engine serves: `update` runs the connection handshake first and reports
// failed device steps on the status line only; `update_direct` has no handshake and shows each
// failed step in a message box as well.
enum class Variant { Update, Direct };

// One update of one device: the worker that a progress page starts, on the session that holds
// the update's link, package and values. It reports only through the window services.
class UpdateEngine final : public ProgressTarget, public IdentifyPage {
  public:
    UpdateEngine(WindowServices& services, Variant variant, UpdateSession& session);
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
    // Also true once the link is halted: the process is ending, the page is told nothing more.
    bool stopRequested() const { return stop_.load(std::memory_order_acquire) || LinkHalted(); }
    // Waits for the worker thread to end (harmless when none was started).
    void Join();
    // True once the worker thread has returned.
    bool workerDone() const { return workerDone_.load(std::memory_order_acquire); }

    // The worker: package tests (nothing reaches the device for a package they refuse),
    // handshake (update only), update sequence, outcome, completion timer. The instance marker
    // is held throughout. Returns 1 when an update ran or the package was refused, 0 when the
    // handshake gave up or the worker was stopped.
    std::uint32_t UpdateThreadProc();
    // The package tests that the flash plan opens with, run before anything is sent: false,
    // after the refusal's box and the plan's failure text, when they refuse the package.
    bool PackageAccepted();
    // The connection handshake: 1 when the device is ready, 0 when it gave up.
    int WaitForDevice();
    // One whole update of the device: 1 when it was updated, 0 otherwise.
    int RunUpdate();
    // The flash plan: 0 on success, -1 on failure.
    int FlashAreas(AreaValues& lengths, AreaValues& checksums);
    // Progress step of a page transfer, before the data report at byte `n`.
    void ReportWriteProgress(std::uint32_t n) override;

    // IdentifyPage
    void SetFlashLabel(const std::string& label) override { m_strFlash = label; }
    WindowServices& Services() override { return services_; }
    HidLink& Link() override { return session_.link; }
    const PackageVersion& Version() override { return session_.package.version; }
    void Declined() override;

    Variant variant() const { return variant_; }
    UpdateSession& session() { return session_; }

    // The session's values under the names the page knows them by.
    std::atomic<std::int32_t>& percent;
    std::atomic<std::int32_t>& m_bFinished;
    std::atomic<std::int32_t>& m_bSucceeded;
    std::uint32_t& remainingMs;
    std::string& m_strFlash;

  private:
    bool LinkHalted() const { return session_.link.halted(); }
    bool Direct() const { return variant_ == Variant::Direct; }
    // A wait on the clock that ends early when the worker is told to stop.
    void Wait(std::uint32_t ms);
    // The session link's Open, refused once the worker is told to stop.
    std::int32_t OpenLink();
    void SetStatus(const std::string& text);
    // update_direct's box for a failed step.
    void DirectFailure(const char* text);
    // Stores the percentage and posts the progress message for it.
    void SetPercent(std::int32_t percent);
    int FlashArea(AreaId id);

    // The session's package tests, and the refusal's box when they refuse the package.
    PackageValidation TestPackage();

    UpdateSession& session_;
    HidLink& link_;
    WindowServices& services_;
    const Variant variant_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> workerDone_{false};
    std::thread thread_;
};

}  // namespace updater
