#include "device/hid_link.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "app/clock.h"

namespace updater {

// ---- CHidDevice

std::shared_ptr<HidConnection> CHidDevice::connection() const {
    std::lock_guard lock(m_handleMutex);
    return m_hDevice;
}

void CHidDevice::SetConnection(std::shared_ptr<HidConnection> connection) {
    std::lock_guard lock(m_handleMutex);
    m_hDevice = std::move(connection);
}

std::shared_ptr<HidConnection> CHidDevice::TakeConnection() {
    std::lock_guard lock(m_handleMutex);
    return std::exchange(m_hDevice, nullptr);
}

template <typename Transfer>
int CHidDevice::Run(std::uint32_t& bytes, Transfer&& transfer) {
    bytes = 0;
    const std::shared_ptr<HidConnection> device = connection();
    if (!device) {
        return 0;
    }
    const TransferResult result = transfer(*device);
    if (m_stop.IsRaised()) {
        // The stop wins over a transfer that completed meanwhile.
        m_stop.Reset();
        return 0;
    }
    if (result.status != TransferStatus::Done || result.bytes < 2) {
        return 0;
    }
    bytes = std::min<std::uint32_t>(result.bytes, kReportLength);
    return 1;
}

int CHidDevice::ReadReport(std::uint8_t* buffer, std::uint32_t length, std::uint32_t& bytesRead,
                           std::uint32_t timeoutMs) {
    return Run(bytesRead, [&](HidConnection& device) {
        return device.Read({buffer, length}, timeoutMs, m_stop);
    });
}

int CHidDevice::WriteReport(const std::uint8_t* buffer, std::uint32_t length,
                            std::uint32_t& bytesWritten, std::uint32_t timeoutMs) {
    return Run(bytesWritten, [&](HidConnection& device) {
        return device.Write({buffer, length}, timeoutMs, m_stop);
    });
}

// ---- CHidLink

CHidLink::~CHidLink() {
    Close();
}

void CHidLink::Attach(HidBackend* backend, InstanceMarkers* markers) {
    std::lock_guard lock(m_platformMutex);
    m_backend = backend;
    m_markers = markers;
}

std::int32_t CHidLink::Open() {
    CloseDevice();
    // A stop that no transfer saw belongs to the closed device.
    m_device.m_stop.Reset();
    m_interrupted.store(false, std::memory_order_release);
    std::lock_guard lock(m_platformMutex);
    if (m_backend == nullptr || halted()) {
        return 0;
    }
    const bool bound = !m_boundPort.empty();
    const auto interfaces = m_backend->EnumerateInterfaces();
    if (interfaces) {
        for (const HidInterface& candidate : *interfaces) {
            // A bound link never touches a device on another port, nor one whose port is unknown.
            if (bound && candidate.port != m_boundPort)
                continue;
            // The port's marker comes first, so that a device that another updater is writing
            // is not even opened.
            MarkerAttempt portMarker = TakePortMarker(candidate.port);
            if (portMarker.status == MarkerStatus::AlreadyExists) {
                if (bound)
                    break;  // another updater holds this port
                continue;   // another updater holds that device; the next one may be free
            }
            std::shared_ptr<HidConnection> device = m_backend->Open(candidate.path);
            if (!device)
                continue;
            const auto attributes = device->GetAttributes();
            if (!attributes || attributes->vendorId != kDeviceVendorId ||
                attributes->productId != kDeviceProductId) {
                continue;
            }
            // A marker kept by a hold is this updater's own already.
            if (!bound && !m_device.m_hMutex) {
                MarkerAttempt marker = m_markers != nullptr
                                           ? m_markers->Create(kInstanceMarkerName)
                                           : MarkerAttempt{MarkerStatus::Failed, nullptr};
                if (marker.status == MarkerStatus::AlreadyExists) {
                    break;  // another updater holds a device
                }
                m_device.m_hMutex = std::move(marker.marker);
            }
            if (portMarker.marker)
                m_portMarkers.push_back({candidate.port, std::move(portMarker.marker)});
            m_openPort = candidate.port;
            m_device.SetConnection(std::move(device));
            m_device.m_nDevices.store(1, std::memory_order_release);
            break;
        }
    }
    const std::int32_t devices = m_device.m_nDevices.load(std::memory_order_acquire);
    g_devicePresent.store(devices, std::memory_order_release);
    if (m_observer.opened)
        m_observer.opened(devices);
    return devices;
}

void CHidLink::Close() {
    CloseDevice();
    if (m_observer.closed && !halted())
        m_observer.closed();
}

void CHidLink::CloseDevice() {
    if (std::shared_ptr<HidConnection> device = m_device.TakeConnection()) {
        // A transfer in progress on another thread ends on the stop; its own reference keeps
        // the connection open until it has.
        m_device.m_stop.Raise();
        Sleep(kStopPulseMs);
    }
    {
        std::lock_guard lock(m_platformMutex);
        m_openPort.clear();
        ReleaseMarkers();
    }
    m_device.m_nDevices.store(0, std::memory_order_release);
    g_devicePresent.store(0, std::memory_order_release);
}

void CHidLink::BindToPort(std::string port) {
    std::lock_guard lock(m_platformMutex);
    m_boundPort = std::move(port);
}

std::string CHidLink::OpenPort() const {
    std::lock_guard lock(m_platformMutex);
    return m_openPort;
}

bool CHidLink::HoldsPortMarker(const std::string& port) const {
    return std::any_of(m_portMarkers.begin(), m_portMarkers.end(),
                       [&](const PortMarker& held) { return held.port == port; });
}

MarkerAttempt CHidLink::TakePortMarker(const std::string& port) {
    if (port.empty() || m_markers == nullptr || HoldsPortMarker(port))
        return {MarkerStatus::Failed, nullptr};
    return m_markers->Create(PortMarkerName(port));
}

void CHidLink::ReleaseMarkers() {
    if (m_markerHolds != 0)
        return;
    if (!m_device.connection()) {
        m_device.m_hMutex.reset();
        m_portMarkers.clear();
        return;
    }
    // The open device keeps its own port's marker until it is closed.
    std::erase_if(m_portMarkers, [&](const PortMarker& held) { return held.port != m_openPort; });
}

void CHidLink::BeginMarkerHold() {
    std::lock_guard lock(m_platformMutex);
    ++m_markerHolds;
}

void CHidLink::EndMarkerHold() {
    std::lock_guard lock(m_platformMutex);
    --m_markerHolds;
    ReleaseMarkers();
}

bool CHidLink::LockIo() {
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        if (m_lock.try_lock()) {
            return true;
        }
        Sleep(kLockPauseMs);
    }
    return false;
}

void CHidLink::UnlockIo() {
    m_lock.unlock();
}

void CHidLink::Notify(ReportDirection direction, std::uint32_t bytes) {
    if (m_observer.report) {
        m_observer.report(direction, std::span<const std::uint8_t>(m_report.data(), bytes));
    }
}

bool CHidLink::SendReport(const std::uint8_t* payload, std::uint32_t length, std::uint32_t& count,
                          std::uint32_t timeoutMs) {
    if (Blocked() || !LockIo()) {
        return false;
    }
    m_report.fill(0xCC);
    m_report[0] = 0;
    std::memcpy(m_report.data() + 1, payload, std::min<std::size_t>(length, kReportLength - 1));
    std::uint32_t bytes = 0;
    const bool sent = m_device.WriteReport(m_report.data(), kReportLength, bytes, timeoutMs) != 0;
    if (sent) {
        count = bytes - 1;
        Notify(ReportDirection::Out, bytes);
    }
    UnlockIo();
    return sent;
}

bool CHidLink::ReceiveReport(std::uint8_t* out, std::uint32_t& count, std::uint32_t timeoutMs) {
    if (Blocked() || !LockIo()) {
        return false;
    }
    std::uint32_t bytes = 0;
    const bool received =
        m_device.ReadReport(m_report.data(), kReportLength, bytes, timeoutMs) != 0;
    if (received) {
        count = bytes - 1;
        if (out != nullptr) {
            std::memcpy(out, m_report.data() + 1, count);
        }
        Notify(ReportDirection::In, bytes);
    }
    UnlockIo();
    return received;
}

bool CHidLink::Blocked() const {
    return halted() || m_interrupted.load(std::memory_order_acquire);
}

void CHidLink::Interrupt() {
    m_interrupted.store(true, std::memory_order_release);
    m_device.m_stop.Raise();
}

void CHidLink::Halt() {
    m_halted.store(true, std::memory_order_release);
    CloseDevice();
}

void CHidLink::HaltFromSignal() {
    m_halted.store(true, std::memory_order_release);
    m_device.m_stop.Raise();
}

void CHidLink::SetObserver(LinkObserver observer) {
    std::lock_guard lock(m_lock);
    m_observer = std::move(observer);
}

}  // namespace updater
