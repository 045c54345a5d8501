#include "engine/update_engine.h"

#include <algorithm>

#include "app/clock.h"
#include "engine/engine_messages.h"

namespace updater {

namespace {
// Waits are cut into slices so that a stop request ends them soon.
constexpr std::uint32_t kWaitSliceMs = 50;
}  // namespace

UpdateEngine::UpdateEngine(WindowServices& services, Variant variant, UpdateSession& session,
                           SameVersionPolicy sameVersion)
    : m_nPercent(session.m_nPercent),
      m_nRemainingMs(session.m_nRemainingMs),
      m_session(session),
      m_link(session.link),
      m_services(services),
      m_variant(variant),
      m_sameVersion(sameVersion) {}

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

UpdateOutcome UpdateEngine::StepFailed(UpdateStep step, const char* directText) {
    if (Direct() && !stopRequested())
        m_services.ShowMessage(StandardMessage(directText));
    return UpdateOutcome::Failed(step, Direct() ? directText : msg::kUpdateFailed);
}

void UpdateEngine::SetPercent(std::int32_t percent) {
    m_nPercent.store(percent, std::memory_order_release);
    if (!stopRequested())
        m_services.PostProgress();
}

std::optional<UpdateOutcome> UpdateEngine::IdentifyAndConfirm() {
    const Identification identification = IdentifyDevice(m_link, m_session.package.version);
    if (identification.bytes != 0)
        m_identity = identification.identity;
    if (!identification.sameVersion)
        return std::nullopt;
    bool yes = m_sameVersion == SameVersionPolicy::AlwaysYes;
    if (m_sameVersion == SameVersionPolicy::Ask) {
        MessageRequest question = StandardMessage(kSameVersionQuestion);
        question.buttons = MessageButtons::YesNo;
        question.systemModal = true;
        yes = m_services.ShowMessage(question) == MessageAnswer::Yes;
        if (stopRequested())
            return UpdateOutcome::Stopped();
    }
    if (yes)
        return std::nullopt;
    // Nothing more may reach the device once the update is declined.
    m_link.Halt();
    return UpdateOutcome::Declined(kSameVersionQuestion);
}

PackageValidation UpdateEngine::TestPackage() {
    PackageValidation validation = m_session.TestPackage();
    if (validation.refusal)
        m_services.ShowMessage(StandardMessage(*validation.refusal));
    return validation;
}

std::optional<UpdateOutcome> UpdateEngine::PackageRefusal() {
    const PackageValidation validation = TestPackage();
    if (validation.accepted)
        return std::nullopt;
    SetStatus(msg::kPlanFailed);
    m_link.Close();  // the device the page opened is not touched
    return UpdateOutcome::Refused(validation.refusal.value_or(msg::kPlanFailed));
}

UpdateOutcome UpdateEngine::Work() {
    if (auto refusal = PackageRefusal())
        return *std::move(refusal);
    if (m_variant == Variant::Update) {
        if (auto ended = WaitForDevice())
            return *std::move(ended);
    }
    return RunUpdate();
}

UpdateOutcome UpdateEngine::UpdateThreadProc() {
    MarkerHold hold(m_link);
    m_session.progressTicks = 0;
    m_session.progressTotal = 0;
    m_identity.reset();
    m_outcome = Work();
    if (m_outcome.kind != OutcomeKind::Declined && stopRequested())
        m_outcome = UpdateOutcome::Stopped();
    m_outcome.device = m_identity;
    switch (m_outcome.kind) {
        case OutcomeKind::Declined:  // the front end ends the program
        case OutcomeKind::Stopped:   // the page is going away: it is told nothing more
        case OutcomeKind::GaveUp:    // the handshake's text stays on the page
            return m_outcome;
        case OutcomeKind::Updated:
            SetStatus(msg::kUpdateSucceeded);
            m_services.PlaySuccessSound();
            break;
        case OutcomeKind::Failed:
        case OutcomeKind::Refused:
            SetStatus(msg::kUpdateFailed);
            break;
    }
    m_services.StartTimer(kCompletionTimer, kCompletionTimerMs);
    return m_outcome;
}

}  // namespace updater
