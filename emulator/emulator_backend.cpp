#include "emulator/emulator_backend.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "app/clock.h"

namespace updater::emu {

namespace {

// Longest real-time wait before a transfer looks at the bus again, so that an unplug
// scheduled by another thread is noticed soon.
constexpr std::uint64_t kRealTimeSliceMs = 10;

// Waits towards `targetMs` on the current clock; returns false when the stop signal is raised.
// Virtual clocks jump to the target. The system clock waits on the stop signal for at most
// one slice, so callers loop until their target and re-check the bus in between.
bool WaitTowards(std::uint64_t targetMs, StopSignal& stop) {
    Clock& clock = CurrentClock();
    if (!clock.RunsInRealTime()) {
        clock.SleepUntil(targetMs);
        return !stop.IsRaised();
    }
    const std::uint64_t now = clock.NowMs();
    if (now >= targetMs)
        return !stop.IsRaised();
    // Wait for the millisecond boundary itself, not for a span from now: the wake-up delay of
    // one report must not move the next one.
    const std::uint64_t slice = std::min(targetMs - now, kRealTimeSliceMs);
    const auto boundary =
        std::chrono::floor<std::chrono::milliseconds>(std::chrono::steady_clock::now()) +
        std::chrono::milliseconds(slice);
    return !stop.WaitUntil(boundary);
}

class EmulatorConnection final : public HidConnection {
  public:
    EmulatorConnection(std::shared_ptr<EmulatorBus> bus, EmulatorBus::Link link, std::string path,
                       std::shared_ptr<const WireObserver> observer)
        : bus_(std::move(bus)),
          link_(link),
          path_(std::move(path)),
          observer_(std::move(observer)) {}

    std::optional<HidAttributes> GetAttributes() override { return bus_->Attributes(link_); }

    TransferResult Write(std::span<const std::uint8_t> report, std::uint32_t timeoutMs,
                         StopSignal& stop) override {
        // The system's HID layer refuses anything but a whole output report.
        if (report.size() != kReportLength)
            return {TransferStatus::Failed, 0};
        if (stop.IsRaised())
            return {TransferStatus::Stopped, 0};
        const std::uint64_t deadline = CurrentClock().NowMs() + timeoutMs;
        const auto due = bus_->OutputDueAt(link_);
        if (!due)
            return {TransferStatus::Gone, 0};
        const std::uint64_t until = std::min(*due, deadline);
        while (CurrentClock().NowMs() < until) {
            if (!WaitTowards(until, stop))
                return {TransferStatus::Stopped, 0};
        }
        if (stop.IsRaised())
            return {TransferStatus::Stopped, 0};
        if (*due > deadline)
            return {TransferStatus::TimedOut, 0};
        if (!bus_->Deliver(link_, report, *due))
            return {TransferStatus::Gone, 0};
        Observe(WireDirection::ToDevice, *due, report);
        return {TransferStatus::Done, static_cast<std::uint32_t>(report.size())};
    }

    TransferResult Read(std::span<std::uint8_t> report, std::uint32_t timeoutMs,
                        StopSignal& stop) override {
        if (stop.IsRaised())
            return {TransferStatus::Stopped, 0};
        const std::uint64_t deadline = CurrentClock().NowMs() + timeoutMs;
        for (;;) {
            EmulatorBus::ReplyPoll poll = bus_->PollReply(link_);
            if (poll.kind == EmulatorBus::ReplyPoll::Kind::Gone)
                return {TransferStatus::Gone, 0};
            if (poll.kind == EmulatorBus::ReplyPoll::Kind::Ready) {
                const std::size_t n = std::min(poll.reply.size(), report.size());
                std::copy_n(poll.reply.begin(), n, report.begin());
                Observe(WireDirection::ToHost, poll.atMs, std::span(poll.reply).first(n));
                return {TransferStatus::Done, static_cast<std::uint32_t>(n)};
            }
            if (CurrentClock().NowMs() >= deadline)
                return {TransferStatus::TimedOut, 0};
            if (!WaitTowards(std::min(poll.atMs, deadline), stop))
                return {TransferStatus::Stopped, 0};
        }
    }

  private:
    void Observe(WireDirection direction, std::uint64_t atMs,
                 std::span<const std::uint8_t> bytes) const {
        if (observer_ && *observer_)
            (*observer_)(WireRecord{path_, direction, atMs, bytes});
    }

    std::shared_ptr<EmulatorBus> bus_;
    EmulatorBus::Link link_;
    std::string path_;
    std::shared_ptr<const WireObserver> observer_;
};

}  // namespace

EmulatorBackend::EmulatorBackend(std::shared_ptr<EmulatorBus> bus, WireObserver observer)
    : bus_(std::move(bus)), observer_(std::make_shared<const WireObserver>(std::move(observer))) {}

std::optional<std::vector<HidInterface>> EmulatorBackend::EnumerateInterfaces() {
    return bus_->PresentInterfaces();
}

std::shared_ptr<HidConnection> EmulatorBackend::Open(const std::string& path) {
    const auto link = bus_->Attach(path);
    if (!link)
        return nullptr;
    return std::make_shared<EmulatorConnection>(bus_, *link, path, observer_);
}

}  // namespace updater::emu
