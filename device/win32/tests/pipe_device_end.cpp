/*
 * Builds the far end of a device for transfer tests from a Windows named pipe: the server end is
 * kept as pipe_, and the client end becomes a Win32HidConnection. Send, Waiting and TakeReceived
 * act on the far end, one pipe message per report, and Unplug closes it.
 */
#include "device/win32/tests/pipe_device_end.h"

#include <windows.h>

#include <atomic>

#include "device/win32/win32_hid_connection.h"

namespace updater::testing {

namespace {

std::string UniquePipeName() {
    // The process ID and a counter keep apart the pipe names made within one run and across
    // parallel runs.
    static std::atomic<int> counter{0};
    return "\\\\.\\pipe\\updater-test-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(counter++);
}

}  // namespace

PipeDeviceEnd::PipeDeviceEnd() {
    const std::string name = UniquePipeName();
    const HANDLE pipe = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX,
                                         PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1,
                                         4096, 4096, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE)
        return;
    pipe_ = pipe;
    const HANDLE nearEnd =
        CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    // A failed open leaves connection_ null, which the tests' SetUp checks; pipe_ is already set,
    // so the destructor still closes it.
    if (nearEnd == INVALID_HANDLE_VALUE)
        return;
    // The near end is open already: the pipe is connected.
    ConnectNamedPipe(pipe, nullptr);
    connection_ = std::make_shared<Win32HidConnection>(nearEnd, HidAttributes{0x0416, 0xB501});
}

PipeDeviceEnd::~PipeDeviceEnd() {
    Unplug();
}

bool PipeDeviceEnd::Send(std::span<const std::uint8_t> report) {
    DWORD written = 0;
    // In message mode each report goes out as one message, and a partial write counts as failure.
    return WriteFile(pipe_, report.data(), static_cast<DWORD>(report.size()), &written, nullptr) &&
           written == report.size();
}

std::uint32_t PipeDeviceEnd::Waiting() const {
    DWORD available = 0;
    if (!PeekNamedPipe(pipe_, nullptr, 0, nullptr, &available, nullptr))
        return 0;
    return available;
}

std::optional<std::vector<std::uint8_t>> PipeDeviceEnd::TakeReceived() {
    if (Waiting() == 0)
        return std::nullopt;
    // 4096 matches the pipe's buffer size, so one read takes a whole message.
    std::vector<std::uint8_t> report(4096);
    DWORD read = 0;
    if (!ReadFile(pipe_, report.data(), static_cast<DWORD>(report.size()), &read, nullptr))
        return std::nullopt;
    report.resize(read);
    return report;
}

void PipeDeviceEnd::Unplug() {
    // Repeated calls, and the destructor after an Unplug, do nothing.
    if (pipe_ == nullptr)
        return;
    CloseHandle(pipe_);
    pipe_ = nullptr;
}

}  // namespace updater::testing
