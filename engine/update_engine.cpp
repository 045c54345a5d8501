/*
 * Runs one update of one device on a worker thread and reports it through the window services.
 * Start resets the session's shown values and launches UpdateThreadProc, which tests the package,
 * waits for the device in the Update variant only, runs the update, then sets the final status and
 * completion timer. Stopping is shared through the stop_ flag and the link's halt state.
 * RequestStop sets the flag and interrupts the link, and each report to the page first checks
 * stopRequested. The engine holds references to the session, its link and the services, which must
 * outlive it because the worker uses them.
 */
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
    : percent(session.percent),
      remainingMs(session.remainingMs),
      session_(session),
      link_(session.link),
      services_(services),
      variant_(variant),
      sameVersion_(sameVersion) {}

// Stopping before the join lets a worker that is blocked in a transfer or a wait end soon. Without
// the join, destroying a joinable std::thread would call std::terminate.
UpdateEngine::~UpdateEngine() {
    if (thread_.joinable()) {
        RequestStop();
        Join();
    }
}

// Start must not be called again until the previous worker is joined, because assigning to a
// joinable std::thread calls std::terminate. BeginUpdate runs on the caller's thread, so percent
// reads zero before the worker exists.
void UpdateEngine::Start(std::function<void()> onWorkerDone) {
    session_.BeginUpdate();
    thread_ = std::thread([this, onWorkerDone = std::move(onWorkerDone)] {
        UpdateThreadProc();
        // This release store pairs with the acquire in workerDone(), so outcome_ as the worker
        // left it is visible once workerDone() reads true.
        workerDone_.store(true, std::memory_order_release);
        if (onWorkerDone)
            onWorkerDone();
    });
}

// The flag is set before the interrupt, so a transfer that fails because of the interrupt already
// sees stopRequested as true.
void UpdateEngine::RequestStop() {
    stop_.store(true, std::memory_order_release);
    link_.Interrupt();
}

void UpdateEngine::Join() {
    if (thread_.joinable())
        thread_.join();
}

// The stop check and the 50 ms slice go to SleepUnless, so a long wait such as the 2000 ms after
// the switch ends soon after a stop.
void UpdateEngine::Wait(std::uint32_t ms) {
    SleepUnless(
        ms, [this] { return stopRequested(); }, kWaitSliceMs);
}

// Returns 0, the same as finding no device, when a stop came before or during the open. The
// reconnect loop treats 0 as no device.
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

// In Direct, the box and the outcome both carry directText. In Update, no box is shown and the
// outcome carries the generic failure text.
UpdateOutcome UpdateEngine::StepFailed(UpdateStep step, const char* directText) {
    if (Direct() && !stopRequested())
        services_.ShowMessage(StandardMessage(directText));
    return UpdateOutcome::Failed(step, Direct() ? directText : msg::kUpdateFailed);
}

void UpdateEngine::SetPercent(std::int32_t percent) {
    percent.store(percent, std::memory_order_release);
    if (!stopRequested())
        services_.PostProgress();
}

// A different version goes on at once. A same version goes on under AlwaysYes, is declined under
// AlwaysNo without asking, and under Ask waits for a system-modal Yes/No box.
std::optional<UpdateOutcome> UpdateEngine::IdentifyAndConfirm() {
    const Identification identification = IdentifyDevice(link_, session_.package.version);
    // The identity is kept only when the identify got reply bytes, so a silent device leaves any
    // earlier identity cleared by UpdateThreadProc.
    if (identification.bytes != 0)
        identity_ = identification.identity;
    if (!identification.sameVersion)
        return std::nullopt;
    bool yes = sameVersion_ == SameVersionPolicy::AlwaysYes;
    if (sameVersion_ == SameVersionPolicy::Ask) {
        MessageRequest question = StandardMessage(kSameVersionQuestion);
        question.buttons = MessageButtons::YesNo;
        question.systemModal = true;
        yes = services_.ShowMessage(question) == MessageAnswer::Yes;
        // A stop while the box was open wins over the answer, even a Yes.
        if (stopRequested())
            return UpdateOutcome::Stopped();
    }
    if (yes)
        return std::nullopt;
    // Nothing more may reach the device once the update is declined.
    link_.Halt();
    return UpdateOutcome::Declined(kSameVersionQuestion);
}

PackageValidation UpdateEngine::TestPackage() {
    PackageValidation validation = session_.TestPackage();
    if (validation.refusal)
        services_.ShowMessage(StandardMessage(*validation.refusal));
    return validation;
}

// The refusal's box comes from TestPackage, then the plan's failure text is set. The package's own
// refusal text is preferred, with kPlanFailed used when none was given.
std::optional<UpdateOutcome> UpdateEngine::PackageRefusal() {
    const PackageValidation validation = TestPackage();
    if (validation.accepted)
        return std::nullopt;
    SetStatus(msg::kPlanFailed);
    link_.Close();  // the device the page opened is not touched
    return UpdateOutcome::Refused(validation.refusal.value_or(msg::kPlanFailed));
}

// The package tests run before the handshake, so a refused package never waits for or opens a
// device.
UpdateOutcome UpdateEngine::Work() {
    if (auto refusal = PackageRefusal())
        return *std::move(refusal);
    if (variant_ == Variant::Update) {
        if (auto ended = WaitForDevice())
            return *std::move(ended);
    }
    return RunUpdate();
}

UpdateOutcome UpdateEngine::UpdateThreadProc() {
    // The marker is held by this local for the whole worker and is released on every return path.
    MarkerHold hold(link_);
    session_.progressTicks = 0;
    session_.progressTotal = 0;
    identity_.reset();
    outcome_ = Work();
    // A stop turns any outcome except Declined into Stopped, even a finished update. Declined is
    // kept because the front end ends the program on it.
    if (outcome_.kind != OutcomeKind::Declined && stopRequested())
        outcome_ = UpdateOutcome::Stopped();
    outcome_.device = identity_;
    switch (outcome_.kind) {
        case OutcomeKind::Declined:  // the front end ends the program
        case OutcomeKind::Stopped:   // the page is going away: it is told nothing more
        case OutcomeKind::GaveUp:    // the handshake's text stays on the page
            return outcome_;
        case OutcomeKind::Updated:
            SetStatus(msg::kUpdateSucceeded);
            services_.PlaySuccessSound();
            break;
        case OutcomeKind::Failed:
        case OutcomeKind::Refused:
            SetStatus(msg::kUpdateFailed);
            break;
    }
    // Only Updated, Failed and Refused reach this point; the other three kinds returned above
    // without a timer.
    services_.StartTimer(kCompletionTimer, kCompletionTimerMs);
    return outcome_;
}

}  // namespace updater
