#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/hid_backend.h"
#include "device/instance_marker.h"

namespace updater::testing {

using Report = std::vector<std::uint8_t>;

// A scripted HID device: it records what is written, answers reads from a queue, and can be
// told how each transfer ends.
class FakeConnection : public HidConnection {
  public:
    explicit FakeConnection(HidAttributes attributes) : attributes_(attributes) {}
    ~FakeConnection() override { destroyedDuringTransfer = transfersInFlight_ != 0; }

    std::optional<HidAttributes> GetAttributes() override { return attributes_; }
    TransferResult Write(std::span<const std::uint8_t> report, std::uint32_t timeoutMs,
                         StopSignal& stop) override;
    TransferResult Read(std::span<std::uint8_t> report, std::uint32_t timeoutMs,
                        StopSignal& stop) override;

    std::mutex mutex;
    std::vector<Report> written;
    std::deque<Report> replies;
    std::vector<std::uint32_t> timeouts;  // of every transfer, in order
    // Decides the outcome of write number n (0-based); default: Done with every byte.
    std::function<TransferResult(std::size_t n, std::size_t length)> writeOutcome;
    // Byte count reported for the next replies (default: the reply's length).
    std::deque<std::uint32_t> replyByteCounts;
    // A read with no reply waits for the stop signal for real, up to its time-out.
    bool blockReadsUntilStop = false;
    // Raised by the device "while" a transfer completes.
    bool raiseStopOnTransfer = false;

    static inline std::atomic<bool> destroyedDuringTransfer{false};

  private:
    HidAttributes attributes_;
    std::atomic<int> transfersInFlight_{0};
};

struct FakeInterface {
    std::string path;
    HidAttributes attributes{0x0416, 0xB501};
    bool openable = true;
    std::string port = {};  // empty: unknown
    std::string serial = {};
};

class FakeHidBackend : public HidBackend {
  public:
    std::optional<std::vector<HidInterface>> EnumerateInterfaces() override;
    std::shared_ptr<HidConnection> Open(const std::string& path) override;

    std::vector<FakeInterface> interfaces;
    bool listUnavailable = false;
    std::vector<std::string> opened;  // paths, in order
    std::map<std::string, std::weak_ptr<FakeConnection>> connections;
    // Settings given to every connection as it is opened.
    std::function<void(FakeConnection&)> prepare;

    std::shared_ptr<FakeConnection> connection(const std::string& path) {
        return connections[path].lock();
    }
};

class FakeMarkers : public InstanceMarkers {
  public:
    MarkerAttempt Create(const std::string& name) override;
    MarkerStatus nextStatus = MarkerStatus::Created;
    std::vector<std::string> created;
    int live = 0;  // markers held now
};

// A 65-byte reply report: report ID 0 and `payload` padded with `fill`.
Report ReplyReport(std::span<const std::uint8_t> payload, std::uint8_t fill = 0);

}  // namespace updater::testing
