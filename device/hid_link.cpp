/*
 * Finds, holds and talks to the one device. HidLink::Open walks the backend's interfaces, takes
 * the port and updater markers through InstanceMarkers, and hands the chosen connection to
 * HidDevice. HidDevice keeps it under its own mutex, and each transfer runs on a reference of its
 * own. SendReport and ReceiveReport frame each 65-byte report in report_ under the I/O lock, pass
 * it to the observer and subtract the report ID from the count. Open always closes first; markers
 * are let go on close unless a MarkerHold keeps them, and Halt and Interrupt block transfers
 * through flags checked before each one.
 */
#include "device/hid_link.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "app/clock.h"
#include "device/command_frame.h"

namespace updater {

// ---- HidDevice

std::shared_ptr<HidConnection> HidDevice::connection() const {
    std::lock_guard lock(connectionMutex_);
    return connection_;
}

void HidDevice::SetConnection(std::shared_ptr<HidConnection> connection) {
    std::lock_guard lock(connectionMutex_);
    connection_ = std::move(connection);
}

std::shared_ptr<HidConnection> HidDevice::TakeConnection() {
    std::lock_guard lock(connectionMutex_);
    return std::exchange(connection_, nullptr);
}

template <typename Transfer>
bool HidDevice::Run(std::uint32_t& bytes, Transfer&& transfer) {
    bytes = 0;
    // This copy keeps the connection alive for the whole transfer, even when CloseDevice takes it
    // from another thread meanwhile.
    const std::shared_ptr<HidConnection> device = connection();
    if (!device)
        return false;
    const TransferResult result = transfer(*device);
    // The stop is checked before the status, so a raised stop fails even a Done transfer; lowering
    // it here keeps the next transfer from failing on it.
    if (stop.IsRaised()) {
        // The stop wins over a transfer that completed meanwhile.
        stop.Reset();
        return false;
    }
    // A count of 0 or 1 carries no payload, and the callers' count of bytes minus 1 needs at least
    // 2.
    if (result.status != TransferStatus::Done || result.bytes < 2)
        return false;
    // For example, a reported 70 becomes 65, which callers turn into 64 payload bytes.
    bytes = std::min<std::uint32_t>(result.bytes, kReportLength);
    return true;
}

bool HidDevice::ReadReport(std::uint8_t* buffer, std::uint32_t length, std::uint32_t& bytesRead,
                           std::uint32_t timeoutMs) {
    return Run(bytesRead, [&](HidConnection& device) {
        return device.Read({buffer, length}, timeoutMs, stop);
    });
}

bool HidDevice::WriteReport(const std::uint8_t* buffer, std::uint32_t length,
                            std::uint32_t& bytesWritten, std::uint32_t timeoutMs) {
    return Run(bytesWritten, [&](HidConnection& device) {
        return device.Write({buffer, length}, timeoutMs, stop);
    });
}

// ---- HidLink

HidLink::~HidLink() {
    Close();
}

void HidLink::Attach(HidBackend* backend, InstanceMarkers* markers) {
    std::lock_guard lock(platformMutex_);
    backend_ = backend;
    markers_ = markers;
}

std::int32_t HidLink::Open() {
    // When a device was open, this pauses for kStopPulseMs.
    CloseDevice();
    // A stop that no transfer saw belongs to the closed device.
    device_.stop.Reset();
    // An Interrupt aimed at the previous device must not block the new one.
    interrupted_.store(false, std::memory_order_release);
    std::lock_guard lock(platformMutex_);
    openMiss_ = OpenMiss::NoDevice;
    // No observer call and no refusal update happen on this path; the miss stays NoDevice.
    if (backend_ == nullptr || halted()) {
        return 0;
    }
    openRefusal_.reset();
    // Whether a matching device was passed over because another updater holds it.
    bool heldElsewhere = false;
    const bool bound = !boundPort_.empty();
    const auto interfaces = backend_->EnumerateInterfaces();
    if (interfaces) {
        for (const HidInterface& candidate : *interfaces) {
            // A bound link never touches a device on another port, nor one whose port is unknown.
            if (bound && candidate.port != boundPort_)
                continue;
            // The port's marker comes first, so that a device that another updater is writing
            // is not even opened.
            MarkerAttempt portMarker = TakePortMarker(candidate.port);
            // A Failed attempt (no port, no markers, or one held already) goes on without a port
            // marker.
            if (portMarker.status == MarkerStatus::Unavailable) {
                openRefusal_ = portMarker.why;  // nothing would keep another updater off it
                break;
            }
            if (portMarker.status == MarkerStatus::AlreadyExists) {
                heldElsewhere = true;
                if (bound)
                    break;  // another updater holds this port
                continue;   // another updater holds that device; the next one may be free
            }
            std::shared_ptr<HidConnection> device = backend_->Open(candidate.path);
            // On these continues the port marker taken for this candidate leaves scope with
            // portMarker and is let go.
            if (!device)
                continue;
            const auto attributes = device->GetAttributes();
            if (!attributes || attributes->vendorId != kDeviceVendorId ||
                attributes->productId != kDeviceProductId) {
                continue;
            }
            // A marker kept by a hold is this updater's own already.
            if (!bound && !device_.marker) {
                // With no markers object the attempt counts as Failed, which opens the device
                // without an updater marker.
                MarkerAttempt marker = markers_ != nullptr
                                           ? markers_->Create(kInstanceMarkerName)
                                           : MarkerAttempt{MarkerStatus::Failed, nullptr, {}};
                if (marker.status == MarkerStatus::AlreadyExists) {
                    heldElsewhere = true;
                    break;  // another updater holds a device
                }
                if (marker.status == MarkerStatus::Unavailable) {
                    openRefusal_ = marker.why;
                    break;
                }
                device_.marker = std::move(marker.marker);
            }
            if (portMarker.marker)
                portMarkers_.push_back({candidate.port, std::move(portMarker.marker)});
            openPort_ = candidate.port;
            openSerial_ = candidate.serial;
            device_.SetConnection(std::move(device));
            break;
        }
    }
    // A kept device wins over a refusal, a refusal over a held device; otherwise the miss stays
    // NoDevice.
    const std::int32_t devices = device_.connection() ? 1 : 0;
    if (devices != 0) {
        openMiss_ = OpenMiss::None;
    } else if (openRefusal_) {
        openMiss_ = OpenMiss::Unprotected;
    } else if (heldElsewhere) {
        openMiss_ = OpenMiss::HeldByAnotherUpdater;
    }
    devicePresent_.store(devices != 0, std::memory_order_release);
    if (observer_.opened)
        observer_.opened(devices);
    return devices;
}

void HidLink::Close() {
    CloseDevice();
    if (observer_.closed && !halted())
        observer_.closed();
}

void HidLink::CloseDevice() {
    if (std::shared_ptr<HidConnection> device = device_.TakeConnection()) {
        // A transfer in progress on another thread ends on the stop; its own reference keeps
        // the connection open until it has.
        device_.stop.Raise();
        // The stop stays raised after the pause, so a transfer that starts late still fails; the
        // next Open lowers it.
        Sleep(kStopPulseMs);
    }
    {
        std::lock_guard lock(platformMutex_);
        openPort_.clear();
        openSerial_.clear();
        // The connection is already taken here, so unless a hold is active every marker goes.
        ReleaseMarkers();
    }
    devicePresent_.store(false, std::memory_order_release);
}

void HidLink::BindToPort(std::string port) {
    std::lock_guard lock(platformMutex_);
    boundPort_ = std::move(port);
}

std::optional<std::string> HidLink::OpenRefusal() const {
    std::lock_guard lock(platformMutex_);
    return openRefusal_;
}

OpenMiss HidLink::LastOpenMiss() const {
    std::lock_guard lock(platformMutex_);
    return openMiss_;
}

std::string HidLink::OpenPort() const {
    std::lock_guard lock(platformMutex_);
    return openPort_;
}

std::string HidLink::OpenSerial() const {
    std::lock_guard lock(platformMutex_);
    return openSerial_;
}

bool HidLink::HoldsPortMarker(const std::string& port) const {
    return std::any_of(portMarkers_.begin(), portMarkers_.end(),
                       [&](const PortMarker& held) { return held.port == port; });
}

MarkerAttempt HidLink::TakePortMarker(const std::string& port) {
    // Failed here means "no marker to take", which Open treats as going on without one.
    if (port.empty() || markers_ == nullptr || HoldsPortMarker(port))
        return {MarkerStatus::Failed, nullptr, {}};
    return markers_->Create(PortMarkerName(port));
}

void HidLink::ReleaseMarkers() {
    // While any hold is active, every marker stays, also across the device's absence.
    if (markerHolds_ != 0)
        return;
    if (!device_.connection()) {
        device_.marker.reset();
        portMarkers_.clear();
        return;
    }
    // The open device keeps its own port's marker until it is closed.
    std::erase_if(portMarkers_, [&](const PortMarker& held) { return held.port != openPort_; });
}

void HidLink::BeginMarkerHold() {
    std::lock_guard lock(platformMutex_);
    ++markerHolds_;
}

void HidLink::EndMarkerHold() {
    std::lock_guard lock(platformMutex_);
    --markerHolds_;
    // When the last hold ends, markers are let go as a close would, keeping the open device's port
    // marker.
    ReleaseMarkers();
}

bool HidLink::LockIo() {
    // At worst five failed attempts with a 200 ms pause after each, about a second, before the
    // exchange gives up.
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        if (ioLock_.try_lock()) {
            return true;
        }
        Sleep(kLockPauseMs);
    }
    return false;
}

void HidLink::UnlockIo() {
    ioLock_.unlock();
}

void HidLink::Notify(ReportDirection direction, std::uint32_t bytes) {
    if (observer_.report) {
        observer_.report(direction, std::span<const std::uint8_t>(report_.data(), bytes));
    }
}

bool HidLink::SendReport(const std::uint8_t* payload, std::uint32_t length, std::uint32_t& count,
                         std::uint32_t timeoutMs) {
    if (Blocked() || !LockIo()) {
        return false;
    }
    // Unused payload bytes are kReportFiller and the report ID is 0; a payload longer than 64
    // bytes is cut to 64.
    report_.fill(kReportFiller);
    report_[0] = 0;
    std::memcpy(report_.data() + 1, payload, std::min<std::size_t>(length, kReportLength - 1));
    std::uint32_t bytes = 0;
    const bool sent = device_.WriteReport(report_.data(), kReportLength, bytes, timeoutMs);
    if (sent) {
        // Run guarantees bytes of at least 2, so count is 1 to 64.
        count = bytes - 1;
        Notify(ReportDirection::Out, bytes);
    }
    UnlockIo();
    return sent;
}

bool HidLink::ReceiveReport(std::uint8_t* out, std::uint32_t& count, std::uint32_t timeoutMs) {
    if (Blocked() || !LockIo()) {
        return false;
    }
    std::uint32_t bytes = 0;
    const bool received = device_.ReadReport(report_.data(), kReportLength, bytes, timeoutMs);
    if (received) {
        count = bytes - 1;
        if (out != nullptr) {
            // Up to 64 bytes are copied, so out must have room for a whole payload.
            std::memcpy(out, report_.data() + 1, count);
        }
        Notify(ReportDirection::In, bytes);
    }
    UnlockIo();
    return received;
}

bool HidLink::Blocked() const {
    return halted() || interrupted_.load(std::memory_order_acquire);
}

void HidLink::Interrupt() {
    interrupted_.store(true, std::memory_order_release);
    // The raised stop ends a transfer in flight, and Run lowers it; interrupted_ is what keeps
    // later transfers failing until the next Open.
    device_.stop.Raise();
}

void HidLink::Halt() {
    halted_.store(true, std::memory_order_release);
    // Halt calls CloseDevice, not Close, so the observer's closed callback does not run.
    CloseDevice();
}

void HidLink::HaltFromSignal() {
    halted_.store(true, std::memory_order_release);
    // Only an atomic store and the stop signal: no lock is taken, which is what a signal handler
    // needs.
    device_.stop.Raise();
}

void HidLink::SetObserver(LinkObserver observer) {
    // The observer is swapped under the I/O lock, so a transfer never runs Notify on a
    // half-replaced observer.
    std::lock_guard lock(ioLock_);
    observer_ = std::move(observer);
}

}  // namespace updater
