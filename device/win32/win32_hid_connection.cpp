#include "device/win32/win32_hid_connection.h"

#include <windows.h>

namespace updater {

namespace {

// An event for one overlapped transfer, closed when the transfer is over.
class TransferEvent {
  public:
    TransferEvent() : event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    ~TransferEvent() {
        if (event_ != nullptr)
            CloseHandle(event_);
    }
    TransferEvent(const TransferEvent&) = delete;
    TransferEvent& operator=(const TransferEvent&) = delete;
    HANDLE get() const { return event_; }

  private:
    HANDLE event_;
};

// Starts ReadFile or WriteFile and waits until it completes, the stop is raised or the time-out
// passes. A transfer that did not complete is cancelled and waited for before returning: the
// system writes into `data` and uses `overlapped` until then.
TransferResult Transfer(HANDLE handle, bool write, void* data, DWORD size, DWORD timeoutMs,
                        const StopSignal& stop) {
    if (stop.IsRaised())
        return {TransferStatus::Stopped, 0};
    TransferEvent event;
    if (event.get() == nullptr)
        return {TransferStatus::Failed, 0};
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();
    const BOOL started = write ? WriteFile(handle, data, size, nullptr, &overlapped)
                               : ReadFile(handle, data, size, nullptr, &overlapped);
    if (!started) {
        const DWORD error = GetLastError();
        if (error != ERROR_IO_PENDING)
            return {StatusOfWin32Error(error), 0};
    }
    const HANDLE waited[2] = {event.get(), static_cast<HANDLE>(stop.eventHandle())};
    const DWORD wait = WaitForMultipleObjects(2, waited, FALSE, timeoutMs);
    DWORD transferred = 0;
    if (wait == WAIT_OBJECT_0) {
        if (GetOverlappedResult(handle, &overlapped, &transferred, FALSE))
            return {TransferStatus::Done, transferred};
        return {StatusOfWin32Error(GetLastError()), 0};
    }
    CancelIoEx(handle, &overlapped);
    // The cancelled transfer is over only once its result is in.
    if (GetOverlappedResult(handle, &overlapped, &transferred, TRUE)) {
        // It completed before the cancel reached it: the report went out or came in.
        return {TransferStatus::Done, transferred};
    }
    const DWORD error = GetLastError();
    if (error != ERROR_OPERATION_ABORTED)
        return {StatusOfWin32Error(error), 0};
    switch (wait) {
        case WAIT_OBJECT_0 + 1:
            return {TransferStatus::Stopped, 0};
        case WAIT_TIMEOUT:
            return {TransferStatus::TimedOut, 0};
        default:
            return {TransferStatus::Failed, 0};
    }
}

}  // namespace

TransferStatus StatusOfWin32Error(unsigned long error) {
    switch (error) {
        case ERROR_DEVICE_NOT_CONNECTED:  // Windows: the device was unplugged
        case ERROR_ACCESS_DENIED:         // wine: the hidraw node went away
        case ERROR_GEN_FAILURE:           // a device that stopped answering on its way out
        case ERROR_BAD_COMMAND:
        case ERROR_FILE_NOT_FOUND:
        case ERROR_BROKEN_PIPE:  // the far end of a handle closed
        case ERROR_NO_DATA:
            return TransferStatus::Gone;
        default:
            return TransferStatus::Failed;
    }
}

Win32HidConnection::Win32HidConnection(void* handle, std::optional<HidAttributes> attributes)
    : handle_(handle), attributes_(attributes) {}

Win32HidConnection::~Win32HidConnection() {
    CloseHandle(handle_);
}

TransferResult Win32HidConnection::Write(std::span<const std::uint8_t> report,
                                         std::uint32_t timeoutMs, StopSignal& stop) {
    if (report.empty())
        return {TransferStatus::Failed, 0};
    // WriteFile takes a non-const buffer; it only reads it.
    return Transfer(handle_, true, const_cast<std::uint8_t*>(report.data()),
                    static_cast<DWORD>(report.size()), timeoutMs, stop);
}

TransferResult Win32HidConnection::Read(std::span<std::uint8_t> report, std::uint32_t timeoutMs,
                                        StopSignal& stop) {
    // Room for the report ID and at least one byte of the report.
    if (report.size() < 2)
        return {TransferStatus::Failed, 0};
    return Transfer(handle_, false, report.data(), static_cast<DWORD>(report.size()), timeoutMs,
                    stop);
}

}  // namespace updater
