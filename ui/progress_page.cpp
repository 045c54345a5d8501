#include "ui/progress_page.h"

#include "app/clock.h"
#include "engine/no_device_message.h"
#include "ui/page_messages.h"

namespace updater::ui {

CProgressDlg::CProgressDlg(PageContext& context)
    : Page(context),
      m_engine(std::make_unique<UpdateEngine>(context.services, context.variant, context.session)) {
}

CProgressDlg::~CProgressDlg() = default;

DeviceCycle& CProgressDlg::Cycle() {
    // Start began it before this page was made.
    return *context().cycle.get();
}

bool CProgressDlg::OnInitDialog() {
    services().SetBarRange(0, 100);
    if (!context().session.continuous) {
        services().ShowControl(kIdOtherDevice, false);
    } else {
        services().EnableControl(kIdOtherDevice, false);
    }
    m_engine->Start([this] { services().PostPageMessage(kWorkerDoneMessage); });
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
    if (message == kUpdateProgressMessage) {
        services().SetBarPosition(m_engine->m_nPercent.load(std::memory_order_acquire));
    } else if (message == kWorkerDoneMessage) {
        OnWorkerDone();
    }
}

void CProgressDlg::OnWorkerDone() {
    // The message may reach the page that took over from the one whose worker posted it.
    if (m_stopping || ended() || !m_engine->workerDone())
        return;
    if (m_engine->outcome().kind == OutcomeKind::Declined) {
        // The device keeps the version it has, and the program ends with status 1.
        m_engine->Join();
        EndProgram(1);
    }
}

void CProgressDlg::OnCompletionTimer() {
    // The worker starts this timer just before it returns; its first tick once it has returned
    // ends the completion pause.
    if (!m_engine->workerDone())
        return;
    services().StopTimer(kCompletionTimer);
    DeviceCycle& cycle = Cycle();
    const std::uint64_t now = CurrentClock().NowMs();
    cycle.UpdateEnded(m_engine->outcome(), now);
    cycle.PauseEnded(now);
    if (cycle.phase() != DeviceCycle::Phase::Poll)
        return;
    services().SetControlText(kIdHint, msg::kNextDeviceHint);
    services().EnableControl(kIdOtherDevice, true);
    services().FocusControl(kIdOtherDevice);
    services().StartTimer(kPollTimer, kPollTimerMs);
}

void CProgressDlg::OnPollTimer() {
    DeviceCycle& cycle = Cycle();
    cycle.Poll();
    if (cycle.phase() == DeviceCycle::Phase::Update)
        HandOver();
}

void CProgressDlg::OnOtherDevice() {
    if (context().link.Open() == 0) {
        services().ShowMessage(OtherDeviceNoDeviceMessage());
        return;
    }
    Cycle().HandOver();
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
