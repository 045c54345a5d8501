#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace updater::emu {

inline constexpr std::uint32_t kEmulatedFlashBase = 0x40000000;
inline constexpr std::uint32_t kEmulatedFlashSize = 8u << 20;  // 8 MiB

enum class DeviceMode { Normal, Update };

// What an emulated device reports and how fast it works.
struct DeviceConfig {
    std::uint16_t vendorId = 0x0416;
    std::uint16_t productId = 0xB501;
    // Identify reply positions 0..13: "P", program version (1..3), any (4), sound version
    // (5..8), any (9), map version (10..13).
    std::array<std::uint8_t, 14> version = {'P', '0', '0', '0', 'S', '0', '0', '0', '0',
                                            'C', '0', '0', '0', '0'};
    std::string chipId = "EF16";    // four characters at reply positions n-5 .. n-2
    std::uint8_t positionByte = 20;  // reply position 63 (n)
    std::uint32_t resetMs = 1500;    // off the bus after entering or leaving update mode
    std::uint32_t reportMs = 1;      // per report, as on a full-speed interrupt endpoint
    std::uint32_t eraseMsPerSector = 10;
};

// Faults on demand. Counts are of reports in both directions since the device was made.
struct DeviceFaults {
    std::optional<std::uint64_t> vanishAfterReports;  // unplugged after this many reports
    bool silent = false;                // never sends a reply (reads time out)
    std::optional<std::uint64_t> corruptReplyAt;  // reply number (0-based) sent with bytes flipped
    std::optional<std::uint64_t> shortReplyAt;    // reply number sent with only 1 byte
    bool neverReturnAfterReset = false;  // stays off the bus after a mode change
    std::uint32_t extraLatencyMs = 0;    // added to every report
};

struct DeviceCounters {
    std::uint64_t reportsIn = 0;    // host to device
    std::uint64_t reportsOut = 0;   // device to host
    std::uint64_t protocolErrors = 0;
    std::array<std::uint64_t, 7> framesByCommand{};  // index: code - 0xA1
    std::uint64_t sectorsErased = 0;
    std::uint64_t pagesWritten = 0;
    std::uint64_t resets = 0;
};

// A model of the device's firmware: NOR flash that a page write can only clear bits of,
// strictly checked command frames, update mode, the layout block and the identify reply.
class EmulatedDevice {
public:
    explicit EmulatedDevice(DeviceConfig config = {}, DeviceFaults faults = {});

    // A report from the host (65 bytes, report ID first).
    void HandleOutput(std::span<const std::uint8_t> report);
    // The next reply for the host (report ID first; 65 bytes unless a fault shortens it).
    std::optional<std::vector<std::uint8_t>> TakeReply();
    bool HasReply() const;

    // Time the device needs before it can take or give the next report, in ms, for the work
    // already asked of it (erasing); consumed by the transport.
    std::uint32_t TakeBusyMs();

    // Set when the device has reset itself (entered or left update mode) since the last call.
    bool TakeResetRequest();

    DeviceMode mode() const { return mode_; }
    const std::vector<std::uint8_t>& flash() const { return flash_; }
    std::optional<std::array<std::uint8_t, 256>> layout() const { return layout_; }
    const DeviceCounters& counters() const { return counters_; }
    const DeviceConfig& config() const { return config_; }
    DeviceFaults& faults() { return faults_; }

    // The mode the device comes back in after its reset.
    void CompleteReset();

private:
    // filled in by the implementation
    DeviceConfig config_;
    DeviceFaults faults_;
    DeviceMode mode_ = DeviceMode::Normal;
    std::vector<std::uint8_t> flash_;
    std::optional<std::array<std::uint8_t, 256>> layout_;
    DeviceCounters counters_;
    std::deque<std::vector<std::uint8_t>> replies_;
};

}  // namespace updater::emu
