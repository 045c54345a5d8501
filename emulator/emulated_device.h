#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "emulator/device_frame.h"
#include "emulator/sparse_flash.h"

namespace updater::emu {

inline constexpr std::uint32_t kEmulatedFlashBase = 0x40000000;
inline constexpr std::uint32_t kEmulatedFlashSize = SparseFlash::kSize;  // 8 MiB
inline constexpr std::uint32_t kSectorSize = SparseFlash::kSectorSize;   // erase unit
inline constexpr std::uint32_t kPageSize = 256;                          // write unit
inline constexpr std::uint32_t kLayoutBlockSize = 256;
inline constexpr std::uint32_t kSectorCount = kEmulatedFlashSize / kSectorSize;
inline constexpr std::uint32_t kPageCount = kEmulatedFlashSize / kPageSize;
// A read-back returns at most one sector.
inline constexpr std::uint32_t kMaxReadBackBlocks = kSectorSize / 256;

enum class DeviceMode { Normal, Update };

using LayoutBlock = std::array<std::uint8_t, kLayoutBlockSize>;

// What an emulated device reports and how fast it works.
struct DeviceConfig {
    std::uint16_t vendorId = 0x0416;
    std::uint16_t productId = 0xB501;
    // Identify reply positions 0..13: "P", program version (1..3), any (4), sound version
    // (5..8), any (9), map version (10..13).
    std::array<std::uint8_t, 14> version = {'P', '0', '0', '0', 'S', '0', '0',
                                            '0', '0', 'C', '0', '0', '0', '0'};
    // Up to four characters at reply positions n-5 .. n-2; missing ones stay 0xFF.
    std::string chipId = "EF16";
    std::uint8_t positionByte = 20;  // n, at reply position 63
    std::string serial;              // the USB serial number string; empty: none
    std::uint32_t resetMs = 300;     // off the bus after entering or leaving update mode
    std::uint32_t reportMs = 1;      // per report, as on a full-speed interrupt endpoint
    std::uint32_t eraseMsPerSector = 10;
};

// Faults on demand. Report counts are of reports in both directions since the device was made.
struct DeviceFaults {
    std::optional<std::uint64_t> vanishAfterReports;  // unplugged right after this many reports
    bool silent = false;                              // never sends a reply (reads time out)
    std::optional<std::uint64_t>
        corruptReplyAt;                         // reply number (0-based) with its payload inverted
    std::optional<std::uint64_t> shortReplyAt;  // reply number that transfers only 1 byte
    bool neverReturnAfterReset = false;         // stays off the bus after a mode change
    // Comes back from a mode change in this slot of its bus (another hub port) instead of its
    // own, as if moved there while it was away.
    std::optional<std::size_t> returnSlot;
    std::uint32_t extraLatencyMs = 0;  // added to every report
};

// Every report taken is exactly one of: an accepted frame, a data report, a protocol error.
struct DeviceCounters {
    std::uint64_t reportsIn = 0;   // host to device
    std::uint64_t reportsOut = 0;  // device to host
    std::uint64_t dataReports = 0;
    std::uint64_t protocolErrors = 0;
    std::array<std::uint64_t, kCommandCount> framesByCommand{};  // accepted, by CommandIndex
    std::uint64_t sectorsErased = 0;
    std::uint64_t pagesWritten = 0;
    std::uint64_t resets = 0;
};

// A model of the device's firmware: NOR flash that a page write can only clear bits of,
// strictly checked command frames, update mode, the layout block and the identify reply.
// It knows nothing of time or of the bus: TakeBusyMs and TakeResetRequest tell the transport
// what the last report asked for. Not thread-safe; the bus serialises access.
class EmulatedDevice {
  public:
    explicit EmulatedDevice(DeviceConfig config = {}, DeviceFaults faults = {});

    // A report from the host (65 bytes, report ID first). Ignored without being counted while
    // the device is off the bus (vanished or resetting).
    // Makes the device as it was made, with its configuration and faults, at a cost of the
    // sectors written since rather than of the whole flash.
    void BlankAgain();

    void HandleOutput(std::span<const std::uint8_t> report);
    // The next reply for the host (report ID first; 65 bytes unless a fault shortens it).
    std::optional<std::vector<std::uint8_t>> TakeReply();
    bool HasReply() const;
    std::size_t queuedReplies() const { return onBus() ? replies_.size() : 0; }

    // Flash work asked of the device since the last call (erasing), in ms. Replies wait for it.
    std::uint64_t TakeBusyMs();

    // Set once when the device has begun a reset (entered or left update mode). It stays off
    // the bus until CompleteReset.
    bool TakeResetRequest();
    // Comes back from the reset in the mode asked for.
    void CompleteReset();
    // Forgets what was under way on the link (queued replies, expected data, flash work), as
    // after an unplug.
    void DropLinkState();

    bool vanished() const;
    bool resetting() const { return resetTo_.has_value(); }
    bool onBus() const { return !vanished() && !resetting(); }
    // In 64 bits: the largest report time and latency together do not wrap.
    std::uint64_t reportCostMs() const {
        return std::uint64_t{config_.reportMs} + faults_.extraLatencyMs;
    }

    DeviceMode mode() const { return mode_; }
    // A copy of the whole flash (8 MiB), 0xFF where nothing was written.
    std::vector<std::uint8_t> flash() const { return flash_.Image(); }
    // The flash itself, to read a part of it without a copy of the whole.
    const SparseFlash& flashMemory() const { return flash_; }
    std::optional<LayoutBlock> layout() const { return layout_; }
    const DeviceCounters& counters() const { return counters_; }
    std::optional<ProtocolError> lastProtocolError() const { return lastError_; }
    const DeviceConfig& config() const { return config_; }
    DeviceFaults& faults() { return faults_; }

  private:
    enum class DataTarget { Flash, Layout };
    // Data reports still expected after a WRITE or LAYOUT frame.
    struct ExpectedData {
        DataTarget target = DataTarget::Flash;
        std::uint32_t offset = 0;  // flash offset, or offset in the layout block
        std::uint32_t reportsLeft = 0;
    };

    void HandleFrame(std::span<const std::uint8_t> report);
    void HandleData(std::span<const std::uint8_t> payload);
    // Checks a frame in full before acting on it, so a refused frame changes nothing.
    std::optional<ProtocolError> Execute(const CommandFrame& frame);
    void Erase(std::uint32_t firstSector, std::uint32_t sectorCount);
    void QueueReadBack(std::uint32_t blocks);
    void QueueIdentify();
    void BeginReset(DeviceMode to);
    void Reject(ProtocolError error);
    void QueueReply(const Report& reply);

    DeviceConfig config_;
    DeviceFaults faults_;
    DeviceMode mode_ = DeviceMode::Normal;
    std::optional<DeviceMode> resetTo_;
    bool resetReported_ = false;
    // Memory only for the sectors written: a hub of idle devices costs little.
    SparseFlash flash_;
    std::optional<LayoutBlock> layout_;
    LayoutBlock layoutInProgress_{};
    std::optional<ExpectedData> expected_;
    std::uint32_t lastErasedSector_ = 0;
    std::uint64_t busyMs_ = 0;
    DeviceCounters counters_;
    std::optional<ProtocolError> lastError_;
    std::deque<Report> replies_;
};

}  // namespace updater::emu
