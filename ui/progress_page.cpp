#include "ui/progress_page.h"

#include "app/update_app.h"
#include "device/hid_link.h"
#include "engine/continuous_poll.h"
#include "engine/no_device_message.h"
#include "engine/wizard_session.h"
#include "ui/page_messages.h"

namespace updater::ui {

CProgressDlg::CProgressDlg(PageContext& context)
    : Page(context),
      m_engine(std::make_unique<UpdateEngine>(context.services, context.variant, g_session)) {}

CProgressDlg::~CProgressDlg() = default;

bool CProgressDlg::OnInitDialog() {
    services().SetBarRange(0, 100);
    if (g_app.m_bContinuous == 0) {
        services().ShowControl(kIdOtherDevice, false);
    } else {
        services().EnableControl(kIdOtherDevice, false);
    }
    g_session.continuous = g_app.m_bContinuous != 0;
    m_engine->Start();
    return true;
}

void CProgressDlg::OnCommand(int controlId) {
    if (m_stopping || ended())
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

void CProgressDlg::OnTimer(int timerId) {
    if (timerId == kStopWaitTimer) {
        OnStopWaitTimer();
        return;
    }
    if (m_stopping || ended())
        return;
    if (timerId == kCompletionTimer) {
        OnCompletionTimer();
    } else if (timerId == kPollTimer) {
        OnPollTimer();
    }
}

void CProgressDlg::OnMessage(int message) {
    if (message == kUpdateProgressMessage)
        services().SetBarPosition(m_engine->m_nPercent.load(std::memory_order_acquire));
}

void CProgressDlg::OnCompletionTimer() {
    // The worker starts this timer just before it says it has finished.
    if (m_engine->m_bFinished.load(std::memory_order_acquire) == 0)
        return;
    services().StopTimer(kCompletionTimer);
    if (g_app.m_bContinuous == 0)
        return;
    services().SetControlText(kIdHint, msg::kNextDeviceHint);
    services().EnableControl(kIdOtherDevice, true);
    services().FocusControl(kIdOtherDevice);
    services().StartTimer(kPollTimer, kPollTimerMs);
}

void CProgressDlg::OnPollTimer() {
    const bool succeeded = m_engine->m_bSucceeded.load(std::memory_order_acquire) != 0;
    if (PollForNextDevice(g_session, succeeded) == PollOutcome::HandOver)
        HandOver();
}

void CProgressDlg::OnOtherDevice() {
    if (g_link.Open() == 0) {
        const auto refusal = g_link.OpenRefusal();
        services().ShowMessage(refusal ? UnprotectedDeviceMessage(*refusal)
                                       : OtherDeviceNoDeviceMessage());
        return;
    }
    HandOver();
}

void CProgressDlg::HandOver() {
    services().StopTimer(kPollTimer);
    m_engine->Join();
    EndAndRun(std::make_unique<CProgressDlg>(context()));
}

void CProgressDlg::OnQuit() {
    if (m_engine->workerDone()) {
        m_engine->Join();
        EndRun(PageResult::Cancel);
        return;
    }
    // The worker may be waiting for this thread right now, so the page must not wait for it
    // here: it tells the worker to stop and looks again on a timer.
    m_stopping = true;
    m_engine->RequestStop();
    services().SetStatusText(msg::kStopping);
    services().EnableControl(kIdCancel, false);
    services().StartTimer(kStopWaitTimer, kStopWaitTimerMs);
}

void CProgressDlg::OnStopWaitTimer() {
    if (!m_stopping || !m_engine->workerDone())
        return;
    services().StopTimer(kStopWaitTimer);
    m_engine->Join();
    EndRun(PageResult::Cancel);
}

}  // namespace updater::ui
