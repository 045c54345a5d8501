#include "cli/port_run.h"

#include <future>

#include "app/clock.h"
#include "cli/open_miss_text.h"
#include "cli/pause.h"

namespace updater::cli {

namespace {

std::uint64_t Now() {
    return CurrentClock().NowMs();
}

}  // namespace

PortRun::~PortRun() {
    Join();
}

void PortRun::Start(StopSignal& done) {
    std::promise<void> joined;
    thread_ = std::thread([this, &joined, &done] {
        {
            // In virtual time the ports' waits pass side by side, as on the real clock.
            TimeParticipant participant;
            joined.set_value();
            Run();
        }
        done_.store(true, std::memory_order_release);
        done.Raise();
    });
    joined.get_future().wait();
}

void PortRun::Join() {
    if (thread_.joinable())
        thread_.join();
}

void PortRun::Report(const DeviceResult& result) {
    front_.Counted(result);
}

void PortRun::Run() {
    if (!link_.devicePresent() && link_.Open() == 0) {
        // Gone since it was listed, or another updater holds it.
        lastOutcome_ = UpdateOutcome::GaveUp(OpenMissText(link_, "no device on this port"));
        shared_.count.Count(false);
        Report({lastOutcome_});
        return;
    }
    UpdateSession session(link_, shared_.package);
    DeviceCycle cycle(session, shared_.rules, shared_.count);
    for (;;) {
        switch (cycle.phase()) {
            case DeviceCycle::Phase::Update: {
                WindowServices& services = front_.BeginUpdate(session);
                session.BeginUpdate();
                UpdateEngine engine(services, shared_.variant, session, shared_.sameVersion);
                lastOutcome_ = engine.UpdateThreadProc();
                if (const auto result = cycle.UpdateEnded(lastOutcome_, Now()))
                    Report(*result);
                break;
            }
            case DeviceCycle::Phase::Pause:
                // The completion timer's first tick.
                if (!PauseUntil(cycle.deadline())) {
                    cycle.End();
                    break;
                }
                cycle.PauseEnded(Now());
                if (cycle.phase() == DeviceCycle::Phase::Poll && cycle.deviceDone())
                    front_.DeviceDone(Now());
                break;
            case DeviceCycle::Phase::Poll:
                if (!PauseUntil(cycle.deadline())) {
                    cycle.End();
                    break;
                }
                if (const auto result = cycle.Poll())
                    Report(*result);
                if (cycle.phase() == DeviceCycle::Phase::Poll &&
                    !front_.DeviceMayStillCome(Now())) {
                    ranOutOfDevices_ = true;
                    cycle.End();
                }
                break;
            case DeviceCycle::Phase::Ended:
                return;
        }
    }
}

}  // namespace updater::cli
