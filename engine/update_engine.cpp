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
    : percent(session.percent),
      m_bFinished(session.m_bFinished),
      m_bSucceeded(session.m_bSucceeded),
      remainingMs(session.remainingMs),
      m_strFlash(session.m_strFlash),
      session_(session),
      link_(session.link),
      services_(services),
      variant_(variant) {}

UpdateEngine::~UpdateEngine() {
    if (thread_.joinable()) {
        RequestStop();
        Join();
    }
}

void UpdateEngine::Start(std::function<void()> onWorkerDone) {
    session_.BeginUpdate();
    thread_ = std::thread([this, onWorkerDone = std::move(onWorkerDone)] {
        UpdateThreadProc();
        workerDone_.store(true, std::memory_order_release);
        if (onWorkerDone)
            onWorkerDone();
    });
}

void UpdateEngine::RequestStop() {
    stop_.store(true, std::memory_order_release);
    link_.Interrupt();
}

void UpdateEngine::Join() {
    if (thread_.joinable())
        thread_.join();
}

void UpdateEngine::Wait(std::uint32_t ms) {
    SleepUnless(
        ms, [this] { return stopRequested(); }, kWaitSliceMs);
}

std::int32_t UpdateEngine::OpenLink() {
    if (stopRequested())
        return 0;
    const std::int32_t devices = link_.Open();
    if (stopRequested()) {
        // The stop came while opening: keep every transfer from now on failing.
        link_.Interrupt();
        return 0;
    }
    return devices;
}

void UpdateEngine::SetStatus(const std::string& text) {
    if (!stopRequested())
        services_.SetStatusText(text);
}

void UpdateEngine::DirectFailure(const char* text) {
    if (Direct() && !stopRequested())
        services_.ShowMessage(StandardMessage(text));
}

void UpdateEngine::SetPercent(std::int32_t percent) {
    percent.store(percent, std::memory_order_release);
    if (!stopRequested())
        services_.PostProgress();
}

void UpdateEngine::Declined() {
    // Nothing more may reach the device once the user has declined.
    link_.Halt();
    if (session_.ownedPackage != nullptr)
        session_.ownedPackage->FreeBuffers();
    services_.EndProcess(1);
}

PackageValidation UpdateEngine::TestPackage() {
    PackageValidation validation = session_.TestPackage();
    if (validation.refusal)
        services_.ShowMessage(StandardMessage(*validation.refusal));
    return validation;
}

bool UpdateEngine::PackageAccepted() {
    if (TestPackage().accepted)
        return true;
    SetStatus(msg::kPlanFailed);
    link_.Close();  // the device the page opened is not touched
    return false;
}

std::uint32_t UpdateEngine::UpdateThreadProc() {
    MarkerHold hold(link_);
    session_.progressTicks = 0;
    session_.progressTotal = 0;
    int updated = 0;
    if (PackageAccepted()) {
        if (variant_ == Variant::Update && WaitForDevice() == 0) {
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
        services_.PlaySuccessSound();
    } else {
        m_bSucceeded.store(0, std::memory_order_release);
        SetStatus(msg::kUpdateFailed);
    }
    services_.StartTimer(kCompletionTimer, kCompletionTimerMs);
    m_bFinished.store(1, std::memory_order_release);
    return 1;
}

}  // namespace updater
