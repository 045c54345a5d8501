#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device/hid_backend.h"
#include "device/instance_marker.h"
#include "device/stop_signal.h"

namespace updater {

inline constexpr std::uint16_t kDeviceVendorId = 0x0416;
inline constexpr std::uint16_t kDeviceProductId = 0xB501;

// Time-outs of one report transfer. A report takes about a millisecond; a device that has not
// answered after a second is not going to. Erasing takes up to 400 ms per 4 KiB sector on the
// slowest serial flash we know of, so the read-back that completes an erase gets 500 ms more
// per sector.
inline constexpr std::uint32_t kReportTimeoutMs = 1000;
inline constexpr std::uint32_t kEraseTimeoutPerSectorMs = 500;

// The exchange rule: up to five non-blocking attempts on the I/O lock, each failed one
// followed by a 200 ms pause.
inline constexpr int kLockAttempts = 5;
inline constexpr std::uint32_t kLockPauseMs = 200;
// How long a close keeps the stop raised before it lets go of the device.
inline constexpr std::uint32_t kStopPulseMs = 10;

enum class ReportDirection { Out, In };

// Why the last HidLink::Open kept no device.
enum class OpenMiss {
    None,      // a device is open now, or no Open has run
    NoDevice,  // no matching device (on the bound port), or none that could be opened
    // A matching device is there, but another updater holds its marker (the updaters' marker or
    // its port's): it is left alone until that updater lets go.
    HeldByAnotherUpdater,
    // A matching device is there, but no marker can be made where other updaters look for it
    // (see HidLink::OpenRefusal).
    Unprotected,
};

// Sees what the link does, for traces. Each callback may be empty.
struct LinkObserver {
    // Every report transferred, report ID first, under the I/O lock.
    std::function<void(ReportDirection, std::span<const std::uint8_t>)> report;
    // Every Open, with the devices it kept (0 or 1).
    std::function<void(std::int32_t devices)> opened;
    // Every Close asked for by a caller (not the one that opens every Open).
    std::function<void()> closed;
};

// The device part of the link: the open connection, the stop signal and the instance marker.
class HidDevice {
  public:
    HidDevice() = default;
    virtual ~HidDevice() = default;
    HidDevice(const HidDevice&) = delete;
    HidDevice& operator=(const HidDevice&) = delete;

    // One transfer of `length` bytes: true and the system's byte count on success, false and a
    // count of 0 on failure: no device, a transfer that failed, timed out or met the stop, or
    // a byte count below 2 (a report without payload). Counts above 65 are cut to 65.
    [[nodiscard]] bool ReadReport(std::uint8_t* buffer, std::uint32_t length,
                                  std::uint32_t& bytesRead, std::uint32_t timeoutMs);
    [[nodiscard]] bool WriteReport(const std::uint8_t* buffer, std::uint32_t length,
                                   std::uint32_t& bytesWritten, std::uint32_t timeoutMs);

    std::shared_ptr<HidConnection> connection() const;
    void SetConnection(std::shared_ptr<HidConnection> connection);
    std::shared_ptr<HidConnection> TakeConnection();

    // Raised by a close; a transfer that sees it fails and lowers it. A transfer never uses a
    // released connection: it holds its own reference for as long as it runs.
    StopSignal stop;
    // The updaters' marker, while this link holds it.
    std::unique_ptr<InstanceMarker> marker;

  private:
    template <typename Transfer>
    bool Run(std::uint32_t& bytes, Transfer&& transfer);

    mutable std::mutex connectionMutex_;
    std::shared_ptr<HidConnection> connection_;
};

// The one channel to the device: finds it, holds it with the instance marker and moves one
// 65-byte report at a time under the I/O lock.
class HidLink {
  public:
    HidLink() = default;
    virtual ~HidLink();
    HidLink(const HidLink&) = delete;
    HidLink& operator=(const HidLink&) = delete;

    // The platform the link works on. Without one, Open finds no device.
    void Attach(HidBackend* backend, InstanceMarkers* markers);

    // Closes, then keeps the first matching device whose markers could be taken: 1 when a
    // device is open now, 0 when none is. An unbound link takes the updaters' marker (when
    // another holder has it, no device is kept) and the port marker of the device's port when
    // the port is known (when another holder has that, the device is passed over for the next
    // one). A bound link looks only at the devices on its port and takes only that port's
    // marker; when another holder has it, no device is kept.
    std::int32_t Open();
    void Close();
    // Why the last Open kept no device although it found one: no marker could be made where
    // other updaters look for it (see MarkerStatus::Unavailable), so nothing would have kept
    // them off the device; the text says what is missing. nullopt otherwise.
    std::optional<std::string> OpenRefusal() const;
    // Why the last Open kept no device; None after one that kept a device.
    OpenMiss LastOpenMiss() const;

    // From the next Open on, keeps only a device on `port` (a USB port path as the backend
    // gives it); empty: a device on any port, the default.
    void BindToPort(std::string port);
    // The port of the device open now; empty when none is open or its port is unknown.
    std::string OpenPort() const;
    // The USB serial number string of the device open now; empty when none is open or it has
    // none.
    std::string OpenSerial() const;

    bool LockIo();
    void UnlockIo();

    // One outgoing report: `length` (at most 64) payload bytes behind report ID 0, the rest
    // 0xCC. `count` is the bytes transferred minus the report ID.
    bool SendReport(const std::uint8_t* payload, std::uint32_t length, std::uint32_t& count,
                    std::uint32_t timeoutMs = kReportTimeoutMs);
    // One incoming report; its `count` payload bytes go to `out` when given.
    bool ReceiveReport(std::uint8_t* out, std::uint32_t& count,
                       std::uint32_t timeoutMs = kReportTimeoutMs);

    // Makes the transfer in progress and every later one fail until the next Open, from any
    // thread: how a worker is stopped at its next report.
    void Interrupt();

    // Stops all traffic for the rest of the process: the link closes, and Open and every
    // transfer fail from now on; the observer hears of nothing more. Used when the process is
    // about to end.
    void Halt();
    // The same from a signal handler: async-signal-safe, so it only blocks every later Open and
    // transfer and ends the transfer in flight. The device is closed by whoever runs next.
    void HaltFromSignal();
    bool halted() const { return halted_.load(std::memory_order_acquire); }

    // Installs the observer; do it while no other thread uses the link.
    void SetObserver(LinkObserver observer);

    // While at least one hold is active, Close keeps the instance markers (the updaters' marker
    // and the port markers) and Open does not take them again: an update keeps other updaters
    // away from its device from the first Open to its end, also while the device is away for
    // its reset. See MarkerHold.
    void BeginMarkerHold();
    void EndMarkerHold();

    // The open device: its connection, stop and marker.
    HidDevice& device() { return device_; }
    // Whether a device is open.
    bool devicePresent() const { return devicePresent_.load(std::memory_order_acquire); }

  private:
    std::array<std::uint8_t, kReportLength> report_{};
    HidDevice device_;
    std::atomic<bool> devicePresent_{false};
    std::mutex ioLock_;  // the I/O lock

    void Notify(ReportDirection direction, std::uint32_t bytes);
    bool Blocked() const;

    struct PortMarker {
        std::string port;
        std::unique_ptr<InstanceMarker> marker;
    };
    // Under platformMutex_: whether this link holds `port`'s marker; and takes it for the open
    // device (nothing when it holds it already or markers cannot be made).
    bool HoldsPortMarker(const std::string& port) const;
    MarkerAttempt TakePortMarker(const std::string& port);
    // Under platformMutex_: lets go of the markers that no hold keeps.
    void ReleaseMarkers();

    mutable std::mutex platformMutex_;
    HidBackend* backend_ = nullptr;
    InstanceMarkers* markers_ = nullptr;
    std::atomic<bool> halted_{false};
    std::atomic<bool> interrupted_{false};
    int markerHolds_ = 0;  // under platformMutex_
    // Under platformMutex_: the port a bound link keeps to, the open device's port and the
    // port markers held.
    std::string boundPort_;
    std::string openPort_;
    std::string openSerial_;
    std::vector<PortMarker> portMarkers_;
    std::optional<std::string> openRefusal_;  // under platformMutex_
    OpenMiss openMiss_ = OpenMiss::None;      // under platformMutex_
    void CloseDevice();

    LinkObserver observer_;
};

// Holds the link's instance marker for the lifetime of this object (one update).
class MarkerHold {
  public:
    explicit MarkerHold(HidLink& link) : link_(link) { link_.BeginMarkerHold(); }
    ~MarkerHold() { link_.EndMarkerHold(); }
    MarkerHold(const MarkerHold&) = delete;
    MarkerHold& operator=(const MarkerHold&) = delete;

  private:
    HidLink& link_;
};

}  // namespace updater
