#include "ui/progress_page.h"

#include "app/clock.h"
#include "engine/no_device_message.h"
#include "ui/page_messages.h"

namespace updater::ui {

ProgressDlg::ProgressDlg(PageContext& context)
    : Page(context),
      engine_(std::make_unique<UpdateEngine>(context.services, context.variant, context.session)) {}

ProgressDlg::~ProgressDlg() {
    // Every way off the page has its worker ended by now.
    CompleteRow();
}

DeviceCycle& ProgressDlg::Cycle() {
    // Start began it before this page was made.
    return *context().cycle.get();
}

bool ProgressDlg::OnInitDialog() {
    services().SetBarRange(0, 100);
    if (!context().session.continuous) {
        services().ShowControl(kIdOtherDevice, false);
    } else {
        services().EnableControl(kIdOtherDevice, false);
    }
    BeginRow();
    engine_->Start([this] { services().PostPageMessage(kWorkerDoneMessage); });
    return true;
}

void ProgressDlg::BeginRow() {
    AttemptLog* record = context().record;
    if (record == nullptr)
        return;
    const DeviceCycle& cycle = Cycle();
    rowStartMs_ = CurrentClock().NowMs();
    row_ = record->Began({context().link.OpenPort(), context().link.OpenSerial(), cycle.attempt(),
                          cycle.deviceNumber()});
    // No worker runs yet: a box here holds nothing that waits for the page.
    if (const auto error = record->TakeUnshownError())
        services().ShowMessage(StandardMessage(*error));
}

void ProgressDlg::CompleteRow() {
    if (!row_ || !engine_->workerDone())
        return;
    context().record->Ended(*row_, engine_->outcome(), CurrentClock().NowMs() - rowStartMs_);
    row_.reset();
}

void ProgressDlg::OnCommand(int controlId) {
    if (stopping_ || ended())
        return;
    switch (controlId) {
        case kIdCancel:
            OnQuit();
            return;
        case kIdOtherDevice:
            OnOtherDevice();
            return;
        default:
            return;  // OK never ends this page
    }
}

void ProgressDlg::OnTimer(int timerId) {
    if (timerId == kStopWaitTimer) {
        OnStopWaitTimer();
        return;
    }
    if (stopping_ || ended())
        return;
    if (timerId == kCompletionTimer) {
        OnCompletionTimer();
    } else if (timerId == kPollTimer) {
        OnPollTimer();
    }
}

void ProgressDlg::OnMessage(int message) {
    if (message == kUpdateProgressMessage) {
        services().SetBarPosition(engine_->session().percent.load(std::memory_order_acquire));
    } else if (message == kWorkerDoneMessage) {
        OnWorkerDone();
    }
}

void ProgressDlg::OnWorkerDone() {
    CompleteRow();
    // The message may reach the page that took over from the one whose worker posted it.
    if (stopping_ || ended() || !engine_->workerDone())
        return;
    if (engine_->outcome().kind == OutcomeKind::Declined) {
        // The device keeps the version it has, and the program ends with status 1.
        engine_->Join();
        EndProgram(1);
    }
}

void ProgressDlg::OnCompletionTimer() {
    // The worker starts this timer just before it returns; its first tick once it has returned
    // ends the completion pause.
    if (!engine_->workerDone())
        return;
    CompleteRow();
    services().StopTimer(kCompletionTimer);
    DeviceCycle& cycle = Cycle();
    const std::uint64_t now = CurrentClock().NowMs();
    cycle.UpdateEnded(engine_->outcome(), now);
    cycle.PauseEnded(now);
    if (cycle.phase() != DeviceCycle::Phase::Poll)
        return;
    services().SetControlText(kIdHint, msg::kNextDeviceHint);
    services().EnableControl(kIdOtherDevice, true);
    services().FocusControl(kIdOtherDevice);
    services().StartTimer(kPollTimer, kPollTimerMs);
}

void ProgressDlg::OnPollTimer() {
    DeviceCycle& cycle = Cycle();
    cycle.Poll();
    if (cycle.phase() == DeviceCycle::Phase::Update)
        HandOver();
}

void ProgressDlg::OnOtherDevice() {
    if (context().link.Open() == 0) {
        const auto refusal = context().link.OpenRefusal();
        services().ShowMessage(refusal ? UnprotectedDeviceMessage(*refusal)
                                       : OtherDeviceNoDeviceMessage());
        return;
    }
    Cycle().HandOver();
    HandOver();
}

void ProgressDlg::HandOver() {
    services().StopTimer(kPollTimer);
    engine_->Join();
    EndAndRun(std::make_unique<ProgressDlg>(context()));
}

void ProgressDlg::OnQuit() {
    if (engine_->workerDone()) {
        engine_->Join();
        EndRun(PageResult::Cancel);
        return;
    }
    // The worker may be waiting for this thread right now, so the page must not wait for it
    // here: it tells the worker to stop and looks again on a timer.
    stopping_ = true;
    engine_->RequestStop();
    services().SetStatusText(msg::kStopping);
    services().EnableControl(kIdCancel, false);
    services().StartTimer(kStopWaitTimer, kStopWaitTimerMs);
}

void ProgressDlg::OnStopWaitTimer() {
    if (!stopping_ || !engine_->workerDone())
        return;
    CompleteRow();
    services().StopTimer(kStopWaitTimer);
    engine_->Join();
    EndRun(PageResult::Cancel);
}

}  // namespace updater::ui
