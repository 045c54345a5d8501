#include "ui/progress_page.h"

#include "app/update_app.h"
#include "device/hid_link.h"
#include "engine/continuous_poll.h"
#include "engine/no_device_message.h"
#include "engine/wizard_session.h"
#include "ui/page_messages.h"

namespace updater::ui {

ProgressDlg::ProgressDlg(PageContext& context)
    : Page(context),
      engine_(std::make_unique<UpdateEngine>(context.services, context.variant, g_session)) {}

ProgressDlg::~ProgressDlg() = default;

bool ProgressDlg::OnInitDialog() {
    services().SetBarRange(0, 100);
    if (g_app.m_bContinuous == 0) {
        services().ShowControl(kIdOtherDevice, false);
    } else {
        services().EnableControl(kIdOtherDevice, false);
    }
    g_session.continuous = g_app.m_bContinuous != 0;
    engine_->Start();
    return true;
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
    if (message == kUpdateProgressMessage)
        services().SetBarPosition(engine_->percent.load(std::memory_order_acquire));
}

void ProgressDlg::OnCompletionTimer() {
    // The worker starts this timer just before it says it has finished.
    if (engine_->m_bFinished.load(std::memory_order_acquire) == 0)
        return;
    services().StopTimer(kCompletionTimer);
    if (g_app.m_bContinuous == 0)
        return;
    services().SetControlText(kIdHint, msg::kNextDeviceHint);
    services().EnableControl(kIdOtherDevice, true);
    services().FocusControl(kIdOtherDevice);
    services().StartTimer(kPollTimer, kPollTimerMs);
}

void ProgressDlg::OnPollTimer() {
    const bool succeeded = engine_->m_bSucceeded.load(std::memory_order_acquire) != 0;
    if (PollForNextDevice(g_session, succeeded) == PollOutcome::HandOver)
        HandOver();
}

void ProgressDlg::OnOtherDevice() {
    if (g_link.Open() == 0) {
        services().ShowMessage(OtherDeviceNoDeviceMessage());
        return;
    }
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
    services().StopTimer(kStopWaitTimer);
    engine_->Join();
    EndRun(PageResult::Cancel);
}

}  // namespace updater::ui
