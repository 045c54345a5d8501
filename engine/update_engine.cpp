#include "engine/update_engine.h"

#include <algorithm>

#include "app/clock.h"
#include "engine/engine_messages.h"

namespace updater {

namespace {
// Waits are cut into slices so that a stop request ends them soon.
constexpr std::uint32_t kWaitSliceMs = 50;
}  // namespace

UpdateEngine::UpdateEngine(WindowServices& services, Variant variant, UpdateSession& session)
    : m_nPercent(session.m_nPercent),
      m_bFinished(session.m_bFinished),
      m_bSucceeded(session.m_bSucceeded),
      m_nRemainingMs(session.m_nRemainingMs),
      m_strFlash(session.m_strFlash),
      m_session(session),
      m_link(session.link),
      m_services(services),
      m_variant(variant) {}

UpdateEngine::~UpdateEngine() {
    if (m_thread.joinable()) {
        RequestStop();
        Join();
    }
}

void UpdateEngine::Start(std::function<void()> onWorkerDone) {
    m_session.BeginUpdate();
    m_thread = std::thread([this, onWorkerDone = std::move(onWorkerDone)] {
        UpdateThreadProc();
        m_workerDone.store(true, std::memory_order_release);
        if (onWorkerDone)
            onWorkerDone();
    });
}

void UpdateEngine::RequestStop() {
    m_stop.store(true, std::memory_order_release);
    m_link.Interrupt();
}

void UpdateEngine::Join() {
    if (m_thread.joinable())
        m_thread.join();
}

void UpdateEngine::Wait(std::uint32_t ms) {
    SleepUnless(
        ms, [this] { return stopRequested(); }, kWaitSliceMs);
}

std::int32_t UpdateEngine::OpenLink() {
    if (stopRequested())
        return 0;
    const std::int32_t devices = m_link.Open();
    if (stopRequested()) {
        // The stop came while opening: keep every transfer from now on failing.
        m_link.Interrupt();
        return 0;
    }
    return devices;
}

void UpdateEngine::SetStatus(const std::string& text) {
    if (!stopRequested())
        m_services.SetStatusText(text);
}

void UpdateEngine::DirectFailure(const char* text) {
    if (Direct() && !stopRequested())
        m_services.ShowMessage(StandardMessage(text));
}

void UpdateEngine::SetPercent(std::int32_t percent) {
    m_nPercent.store(percent, std::memory_order_release);
    if (!stopRequested())
        m_services.PostProgress();
}

void UpdateEngine::Declined() {
    // Nothing more may reach the device once the user has declined.
    m_link.Halt();
    if (m_session.ownedPackage != nullptr)
        m_session.ownedPackage->FreeBuffers();
    m_services.EndProcess(1);
}

PackageValidation UpdateEngine::TestPackage() {
    PackageValidation validation = m_session.TestPackage();
    if (validation.refusal)
        m_services.ShowMessage(StandardMessage(*validation.refusal));
    return validation;
}

bool UpdateEngine::PackageAccepted() {
    if (TestPackage().accepted)
        return true;
    SetStatus(msg::kPlanFailed);
    m_link.Close();  // the device the page opened is not touched
    return false;
}

std::uint32_t UpdateEngine::UpdateThreadProc() {
    MarkerHold hold(m_link);
    m_session.progressTicks = 0;
    m_session.progressTotal = 0;
    int updated = 0;
    if (PackageAccepted()) {
        if (m_variant == Variant::Update && WaitForDevice() == 0) {
            return 0;
        }
        updated = RunUpdate();
    }
    if (stopRequested()) {
        // The page is going away: it is told nothing more.
        return 0;
    }
    if (updated == 1) {
        m_bSucceeded.store(1, std::memory_order_release);
        SetStatus(msg::kUpdateSucceeded);
        m_services.PlaySuccessSound();
    } else {
        m_bSucceeded.store(0, std::memory_order_release);
        SetStatus(msg::kUpdateFailed);
    }
    m_services.StartTimer(kCompletionTimer, kCompletionTimerMs);
    m_bFinished.store(1, std::memory_order_release);
    return 1;
}

}  // namespace updater
