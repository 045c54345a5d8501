/*
 * Implements the test doubles for the HID layer. The scripted connection records each write under
 * its mutex and takes the outcome from `writeOutcome`. It answers reads from a reply queue, or
 * else waits on the stop signal or times out. The backend lists and opens the scripted interfaces
 * and keeps only weak references to the connections it hands out, so tests can check that the link
 * let them go. The marker set counts the markers that are alive.
 */
#include "device/tests/fake_hid_backend.h"

#include <algorithm>
#include <chrono>

namespace updater::testing {

namespace {
// Adds one to the shared `live` count while it exists. The referenced int must outlive the marker.
class CountedMarker : public InstanceMarker {
  public:
    explicit CountedMarker(int& live) : live_(live) { ++live_; }
    ~CountedMarker() override { --live_; }

  private:
    int& live_;
};

// Counts the transfers under way, so the connection's destructor can tell whether it died during
// one.
struct InFlight {
    explicit InFlight(std::atomic<int>& counter) : count(counter) { ++count; }
    ~InFlight() { --count; }
    std::atomic<int>& count;
};
}  // namespace

TransferResult FakeConnection::Write(std::span<const std::uint8_t> report, std::uint32_t timeoutMs,
                                     StopSignal& stop) {
    // The guard is taken before the lock, so a transfer that is still waiting for the mutex
    // already counts as in flight.
    InFlight guard(transfersInFlight_);
    std::lock_guard lock(mutex);
    timeouts.push_back(timeoutMs);
    // `n` is this write's 0-based index, taken before the append. The command frame is therefore
    // write 0.
    const std::size_t n = written.size();
    written.emplace_back(report.begin(), report.end());
    // The stop is raised after the write is recorded, so the report counts as sent while the
    // caller sees the stop.
    if (raiseStopOnTransfer)
        stop.Raise();
    if (writeOutcome)
        return writeOutcome(n, report.size());
    // By default the transfer succeeds with every byte, for example 65 for a full report.
    return {TransferStatus::Done, static_cast<std::uint32_t>(report.size())};
}

TransferResult FakeConnection::Read(std::span<std::uint8_t> report, std::uint32_t timeoutMs,
                                    StopSignal& stop) {
    InFlight guard(transfersInFlight_);
    {
        std::lock_guard lock(mutex);
        timeouts.push_back(timeoutMs);
        if (!replies.empty()) {
            const Report reply = std::move(replies.front());
            replies.pop_front();
            // A reply longer than the caller's buffer is cut to the buffer's size.
            std::copy_n(reply.begin(), std::min(reply.size(), report.size()), report.begin());
            std::uint32_t bytes = static_cast<std::uint32_t>(reply.size());
            // Each queued count overrides the byte count of one reply, for example 3 for a 65-byte
            // reply.
            if (!replyByteCounts.empty()) {
                bytes = replyByteCounts.front();
                replyByteCounts.pop_front();
            }
            if (raiseStopOnTransfer)
                stop.Raise();
            return {TransferStatus::Done, bytes};
        }
    }
    // Without blocking, a read that finds no reply times out at once. With blocking, it ends as
    // Stopped only if the stop comes within the time-out.
    if (blockReadsUntilStop && stop.WaitFor(std::chrono::milliseconds(timeoutMs))) {
        return {TransferStatus::Stopped, 0};
    }
    return {TransferStatus::TimedOut, 0};
}

std::optional<std::vector<HidInterface>> FakeHidBackend::EnumerateInterfaces() {
    if (listUnavailable)
        return std::nullopt;
    std::vector<HidInterface> listed;
    // Only path, port and serial are listed. Attributes and `openable` take effect only in Open.
    for (const auto& i : interfaces)
        listed.push_back({i.path, i.port, i.serial});
    return listed;
}

std::shared_ptr<HidConnection> FakeHidBackend::Open(const std::string& path) {
    const auto it = std::find_if(interfaces.begin(), interfaces.end(),
                                 [&](const FakeInterface& i) { return i.path == path; });
    // A missing or unopenable path returns null and is not added to `opened`.
    if (it == interfaces.end() || !it->openable)
        return nullptr;
    opened.push_back(path);
    auto connection = std::make_shared<FakeConnection>(it->attributes);
    // `prepare` runs before the connection is returned, so its settings apply from the first
    // transfer on.
    if (prepare)
        prepare(*connection);
    // A weak entry expires once the link drops the connection. Reopening the same path replaces
    // the entry.
    connections[path] = connection;
    return connection;
}

MarkerAttempt FakeMarkers::Create(const std::string& name) {
    created.push_back(name);
    // A status other than Created hands out no marker. Only Unavailable carries a reason.
    if (nextStatus != MarkerStatus::Created)
        return {nextStatus, nullptr, nextStatus == MarkerStatus::Unavailable ? "no place" : ""};
    return {MarkerStatus::Created, std::make_unique<CountedMarker>(live), {}};
}

Report ReplyReport(std::span<const std::uint8_t> payload, std::uint8_t fill) {
    Report report(65, fill);
    report[0] = 0;
    // The payload is cut to the 64 bytes after the report ID, and the rest of the report keeps
    // `fill`.
    std::copy_n(payload.begin(), std::min<std::size_t>(payload.size(), 64), report.begin() + 1);
    return report;
}

}  // namespace updater::testing
