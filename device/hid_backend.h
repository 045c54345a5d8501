#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device/stop_signal.h"

namespace updater {

// Every report on the wire: the report ID (0) and 64 payload bytes.
inline constexpr std::size_t kReportLength = 65;

struct HidAttributes {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
};

enum class TransferStatus {
    Done,      // the report went out or came in; `bytes` says how many bytes
    Stopped,   // the stop signal ended the wait
    TimedOut,  // nothing happened within the time-out
    Gone,      // the device was removed
    Failed,    // any other error
};

struct TransferResult {
    TransferStatus status = TransferStatus::Failed;
    std::uint32_t bytes = 0;
};

// One open HID interface. A transfer never outlives its time-out: it ends on completion, on
// the stop signal, on the device's removal or when the time-out passes, whichever comes first.
// The connection stays usable (and its descriptor open) for as long as anyone holds it.
class HidConnection {
  public:
    virtual ~HidConnection() = default;

    virtual std::optional<HidAttributes> GetAttributes() = 0;

    // Writes one report, report ID first.
    virtual TransferResult Write(std::span<const std::uint8_t> report, std::uint32_t timeoutMs,
                                 StopSignal& stop) = 0;

    // Reads one report into `report`, report ID first: a 64-byte report of a device without
    // numbered reports arrives as 65 bytes with a 0 in front.
    virtual TransferResult Read(std::span<std::uint8_t> report, std::uint32_t timeoutMs,
                                StopSignal& stop) = 0;
};

// One present HID interface that may be the device.
struct HidInterface {
    std::string path;  // what Open takes
    // The USB port path the device is plugged into ("1-1.3": bus 1, root port 1, hub port 3),
    // empty when unknown. It names the place, not the device, so it stays the same across the
    // device's reset, when the path may not.
    std::string port;
    // The USB serial number string of the device, empty when it has none or the system does not
    // tell it. It names the device, not the place; it comes from the device, so it is only text
    // to show and compare.
    std::string serial = {};

    bool operator==(const HidInterface&) const = default;
};

// The system's HID devices: hidraw on Linux, SetupAPI/HID on Windows, or the emulator.
class HidBackend {
  public:
    virtual ~HidBackend() = default;

    // The present HID interfaces that may be the device, in enumeration order; nullopt when the
    // system cannot list them at all.
    virtual std::optional<std::vector<HidInterface>> EnumerateInterfaces() = 0;

    // Opens an interface for reading and writing, shared with other programs; nullptr when it
    // cannot be opened.
    virtual std::shared_ptr<HidConnection> Open(const std::string& path) = 0;
};

}  // namespace updater
