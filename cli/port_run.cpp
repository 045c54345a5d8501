/*
 * Runs one port's device cycle on a thread of its own. Start launches the thread and waits until
 * the thread takes part in the clock's time. Run opens the link when no device is present, then
 * steps a DeviceCycle through Update, Pause and Poll until it reaches Ended. Each update gets a
 * history row, begun before the engine runs and completed after it. Results go to the PortFront,
 * and the thread sets done_ before it raises the caller's signal.
 */
#include "cli/port_run.h"

#include <future>

#include "app/clock.h"
#include "cli/flash_history.h"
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

void PortRun::Start(StopSignal& done, std::uint32_t firstDevice) {
    // `joined` lives on Start's stack, and the thread captures it by reference; this works only
    // because Start waits on it before returning.
    std::promise<void> joined;
    thread_ = std::thread([this, &joined, &done, firstDevice] {
        {
            // In virtual time the ports' waits pass side by side, as on the real clock.
            TimeParticipant participant;
            joined.set_value();
            Run(firstDevice);
        }
        // Set after the participant has left the clock and before `done` is raised, so a waiter
        // woken by the signal reads done() as true and, through release/acquire, sees lastOutcome_
        // and ranOutOfDevices_.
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

std::optional<std::int64_t> PortRun::BeginRow(const DeviceCycle& cycle) {
    if (shared_.history == nullptr)
        return std::nullopt;
    // The row is keyed by the link's open port and serial and by the cycle's attempt and device
    // number.
    const auto row = shared_.history->recorder().Begin(
        {link_.OpenPort(), link_.OpenSerial(), cycle.attempt(), cycle.deviceNumber()});
    if (!row) {
        // The update goes on without its row; the run's status says that the record is short.
        shared_.history->Report(row.error());
        return std::nullopt;
    }
    return row.value();
}

void PortRun::CompleteRow(std::optional<std::int64_t> row, const UpdateOutcome& outcome,
                          std::uint64_t durationMs) {
    if (!row)
        return;
    // Only a row that was begun gets completed; a failure to complete it is reported in the same
    // way as a failure to begin it.
    if (const auto completed = shared_.history->recorder().Complete(
            *row, outcome, static_cast<std::int64_t>(durationMs));
        !completed)
        shared_.history->Report(completed.error());
}

void PortRun::Run(std::uint32_t firstDevice) {
    // Open is called only when no device is present already, and a zero from it counts as not
    // updated and ends the thread without a session.
    if (!link_.devicePresent() && link_.Open() == 0) {
        // Gone since it was listed, or another updater holds it.
        lastOutcome_ = UpdateOutcome::GaveUp(OpenMissText(link_, "no device on this port"));
        shared_.count.Count(false);
        Report({lastOutcome_});
        return;
    }
    UpdateSession session(link_, shared_.package);
    DeviceCycle cycle(session, shared_.rules, shared_.count, firstDevice);
    for (;;) {
        switch (cycle.phase()) {
            case DeviceCycle::Phase::Update: {
                WindowServices& services = front_.BeginUpdate(session);
                session.BeginUpdate();
                const std::optional<std::int64_t> row = BeginRow(cycle);
                // The time is taken after the row is begun, so the duration covers the engine's
                // run alone.
                const std::uint64_t started = Now();
                UpdateEngine engine(services, shared_.variant, session, shared_.sameVersion);
                lastOutcome_ = engine.UpdateThreadProc();
                CompleteRow(row, lastOutcome_, Now() - started);
                if (const auto result = cycle.UpdateEnded(lastOutcome_, Now()))
                    Report(*result);
                break;
            }
            case DeviceCycle::Phase::Pause:
                // The completion timer's first tick.
                if (!PauseUntil(cycle.deadline())) {
                    // When PauseUntil returns false, the cycle ends instead of moving on to its
                    // next phase.
                    cycle.End();
                    break;
                }
                cycle.PauseEnded(Now());
                // The front hears DeviceDone only when the pause has led into polling with the
                // device finished.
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
                // The question is asked only when the cycle is still polling after this poll; a
                // false answer marks the port as out of devices.
                if (cycle.phase() == DeviceCycle::Phase::Poll &&
                    !front_.DeviceMayStillCome(Now())) {
                    ranOutOfDevices_ = true;
                    cycle.End();
                }
                break;
            case DeviceCycle::Phase::Ended:
                // This is the only exit other than the early return, and lastOutcome_ keeps the
                // outcome of the last update.
                return;
        }
    }
}

}  // namespace updater::cli
