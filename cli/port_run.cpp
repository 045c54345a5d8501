#include "cli/port_run.h"

#include <fmt/format.h>

#include <future>

#include "app/clock.h"
#include "cli/pause.h"
#include "cli/port_services.h"
#include "cli/stop_requests.h"
#include "cli/stopped_links.h"
#include "device/hid_link.h"
#include "engine/continuous_poll.h"
#include "engine/update_session.h"
#include "trace/link_trace.h"

namespace updater::cli {

PortRun::PortRun(PortRunShared& shared, std::string port, std::optional<std::size_t> emulatedSlot)
    : shared_(shared), port_(std::move(port)), slot_(emulatedSlot) {}

PortRun::~PortRun() {
    Join();
}

void PortRun::Start() {
    shared_.board.AddPort(port_);
    std::promise<void> joined;
    thread_ = std::thread([this, &joined] {
        {
            // In virtual time the ports' waits pass side by side, as on the real clock.
            TimeParticipant participant;
            joined.set_value();
            Run();
        }
        done_.store(true, std::memory_order_release);
        shared_.board.changed().Raise();
    });
    joined.get_future().wait();
}

void PortRun::Join() {
    if (thread_.joinable())
        thread_.join();
}

void PortRun::Count(bool succeeded, const std::string& why) {
    (succeeded ? shared_.updated : shared_.failed).fetch_add(1);
    shared_.board.Done(port_, succeeded, why);
    shared_.trace.Emit("result", {{"port", port_}, {"updated", succeeded}, {"why", why}});
}

void PortRun::Run() {
    HidLink link;
    link.Attach(&shared_.backend, &shared_.markers);
    link.BindToPort(port_);
    link.SetObserver(LinkTraceObserver(shared_.trace, port_));
    StopHaltsLink haltOnStop(link);
    UpdateSession session(link, shared_.package);
    session.continuous = shared_.continuous;

    if (link.Open() == 0) {
        // Gone since it was listed, or another updater holds it.
        Count(false, "no device on this port");
        link.SetObserver({});
        return;
    }
    std::uint32_t failedAttempts = 0;  // of the device connected now
    for (;;) {
        const std::optional<bool> outcome = UpdateDevice(session);
        if (!outcome || StopStatus())
            break;
        shared_.attempts.fetch_add(1);
        const bool succeeded = *outcome;
        // The completion timer's first tick.
        const bool paused = PauseUntil(CurrentClock().NowMs() + kCompletionTimerMs);
        bool deviceDone = true;
        if (!shared_.continuous) {
            Count(succeeded, succeeded ? std::string() : lastText_);
            break;
        }
        if (succeeded) {
            Count(true, {});
            failedAttempts = 0;
        } else if (++failedAttempts > shared_.retries) {
            Count(false, fmt::format("given up after {} failed updates", failedAttempts));
            failedAttempts = 0;
        } else {
            deviceDone = false;  // tried again while it stays connected
        }
        if (!paused || shared_.CountedEnough())
            break;
        if (deviceDone && shared_.emulation && slot_) {
            const std::uint32_t limit = shared_.countLimit;
            shared_.emulation->ReplaceOnPort(*slot_, CurrentClock().NowMs(), limit);
        }
        // The continuous-mode poll on this port, at fixed times.
        bool handedOver = false;
        std::uint64_t next = CurrentClock().NowMs() + kPollTimerMs;
        while (!handedOver) {
            if (!PauseUntil(next) || shared_.CountedEnough())
                break;
            next += kPollTimerMs;
            if (PollForNextDevice(session, deviceDone) == PollOutcome::HandOver) {
                handedOver = true;
                break;
            }
            if (!deviceDone && session.poll.absentTicks >= 2) {
                // The device whose update failed was taken away before it was tried again.
                Count(false, "removed before it could be tried again");
                failedAttempts = 0;
                deviceDone = true;
            }
            if (shared_.emulation && slot_ && !shared_.emulation->DeviceMayAppearOnPort(*slot_))
                break;
        }
        if (!handedOver)
            break;
    }
    link.Close();
    link.SetObserver({});
}

std::optional<bool> PortRun::UpdateDevice(UpdateSession& session) {
    if (shared_.emulation && slot_)
        updatedDevice_ = shared_.emulation->bus()->device(*slot_);
    PortServices services(shared_.board, shared_.trace, port_, shared_.yes);
    UpdateEngine engine(services, shared_.variant, session);
    services.SetProgressSource(
        [&session] { return session.percent.load(std::memory_order_acquire); },
        [&session] { return session.remainingMs; });
    session.BeginUpdate();
    engine.UpdateThreadProc();
    if (services.endRequest()) {
        // Declined: this device keeps its version; its link is halted for good.
        Count(false, "it has the package's version and the update was declined");
        return std::nullopt;
    }
    if (StopStatus() || session.m_bFinished.load(std::memory_order_acquire) == 0) {
        if (!StopStatus())
            Count(false, services.lastMessage().empty() ? "no device" : services.lastMessage());
        return std::nullopt;
    }
    lastText_ = services.lastMessage();
    return session.m_bSucceeded.load(std::memory_order_acquire) != 0;
}

}  // namespace updater::cli
