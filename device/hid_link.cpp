#include "device/hid_link.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "app/clock.h"

namespace updater {

// ---- HidDevice

std::shared_ptr<HidConnection> HidDevice::connection() const {
    std::lock_guard lock(m_handleMutex);
    return m_hDevice;
}

void HidDevice::SetConnection(std::shared_ptr<HidConnection> connection) {
    std::lock_guard lock(m_handleMutex);
    m_hDevice = std::move(connection);
}

std::shared_ptr<HidConnection> HidDevice::TakeConnection() {
    std::lock_guard lock(m_handleMutex);
    return std::exchange(m_hDevice, nullptr);
}

template <typename Transfer>
int HidDevice::Run(std::uint32_t& bytes, Transfer&& transfer) {
    bytes = 0;
    const std::shared_ptr<HidConnection> device = connection();
    if (!device) {
        return 0;
    }
    const TransferResult result = transfer(*device);
    if (stop_.IsRaised()) {
        // The stop wins over a transfer that completed meanwhile.
        stop_.Reset();
        return 0;
    }
    if (result.status != TransferStatus::Done || result.bytes < 2) {
        return 0;
    }
    bytes = std::min<std::uint32_t>(result.bytes, kReportLength);
    return 1;
}

int HidDevice::ReadReport(std::uint8_t* buffer, std::uint32_t length, std::uint32_t& bytesRead,
                           std::uint32_t timeoutMs) {
    return Run(bytesRead, [&](HidConnection& device) {
        return device.Read({buffer, length}, timeoutMs, stop_);
    });
}

int HidDevice::WriteReport(const std::uint8_t* buffer, std::uint32_t length,
                            std::uint32_t& bytesWritten, std::uint32_t timeoutMs) {
    return Run(bytesWritten, [&](HidConnection& device) {
        return device.Write({buffer, length}, timeoutMs, stop_);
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
    CloseDevice();
    // A stop that no transfer saw belongs to the closed device.
    device_.stop_.Reset();
    interrupted_.store(false, std::memory_order_release);
    std::lock_guard lock(platformMutex_);
    if (backend_ == nullptr || halted()) {
        return 0;
    }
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
            if (portMarker.status == MarkerStatus::AlreadyExists) {
                if (bound)
                    break;  // another updater holds this port
                continue;   // another updater holds that device; the next one may be free
            }
            std::shared_ptr<HidConnection> device = backend_->Open(candidate.path);
            if (!device)
                continue;
            const auto attributes = device->GetAttributes();
            if (!attributes || attributes->vendorId != kDeviceVendorId ||
                attributes->productId != kDeviceProductId) {
                continue;
            }
            // A marker kept by a hold is this updater's own already.
            if (!bound && !device_.m_hMutex) {
                MarkerAttempt marker = markers_ != nullptr
                                           ? markers_->Create(kInstanceMarkerName)
                                           : MarkerAttempt{MarkerStatus::Failed, nullptr};
                if (marker.status == MarkerStatus::AlreadyExists) {
                    break;  // another updater holds a device
                }
                device_.m_hMutex = std::move(marker.marker);
            }
            if (portMarker.marker)
                portMarkers_.push_back({candidate.port, std::move(portMarker.marker)});
            openPort_ = candidate.port;
            device_.SetConnection(std::move(device));
            device_.m_nDevices.store(1, std::memory_order_release);
            break;
        }
    }
    const std::int32_t devices = device_.m_nDevices.load(std::memory_order_acquire);
    g_devicePresent.store(devices, std::memory_order_release);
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
        device_.stop_.Raise();
        Sleep(kStopPulseMs);
    }
    {
        std::lock_guard lock(platformMutex_);
        openPort_.clear();
        ReleaseMarkers();
    }
    device_.m_nDevices.store(0, std::memory_order_release);
    g_devicePresent.store(0, std::memory_order_release);
}

void HidLink::BindToPort(std::string port) {
    std::lock_guard lock(platformMutex_);
    boundPort_ = std::move(port);
}

std::string HidLink::OpenPort() const {
    std::lock_guard lock(platformMutex_);
    return openPort_;
}

bool HidLink::HoldsPortMarker(const std::string& port) const {
    return std::any_of(portMarkers_.begin(), portMarkers_.end(),
                       [&](const PortMarker& held) { return held.port == port; });
}

MarkerAttempt HidLink::TakePortMarker(const std::string& port) {
    if (port.empty() || markers_ == nullptr || HoldsPortMarker(port))
        return {MarkerStatus::Failed, nullptr};
    return markers_->Create(PortMarkerName(port));
}

void HidLink::ReleaseMarkers() {
    if (markerHolds_ != 0)
        return;
    if (!device_.connection()) {
        device_.m_hMutex.reset();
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
    ReleaseMarkers();
}

bool HidLink::LockIo() {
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
    report_.fill(0xCC);
    report_[0] = 0;
    std::memcpy(report_.data() + 1, payload, std::min<std::size_t>(length, kReportLength - 1));
    std::uint32_t bytes = 0;
    const bool sent = device_.WriteReport(report_.data(), kReportLength, bytes, timeoutMs) != 0;
    if (sent) {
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
    const bool received =
        device_.ReadReport(report_.data(), kReportLength, bytes, timeoutMs) != 0;
    if (received) {
        count = bytes - 1;
        if (out != nullptr) {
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
    device_.stop_.Raise();
}

void HidLink::Halt() {
    halted_.store(true, std::memory_order_release);
    CloseDevice();
}

void HidLink::HaltFromSignal() {
    halted_.store(true, std::memory_order_release);
    device_.stop_.Raise();
}

void HidLink::SetObserver(LinkObserver observer) {
    std::lock_guard lock(ioLock_);
    observer_ = std::move(observer);
}

}  // namespace updater
