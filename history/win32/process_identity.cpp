/*
 * Identifies this Windows process by host name, process ID and creation time, and later judges
 * whether a recorded identity still names a running process. CheckProcess answers only for its own
 * host. It opens the process with limited query rights and compares creation times, so a process
 * ID reused by a later process reads as Gone.
 */
#include "history/process_identity.h"

#include <windows.h>

#include <string>
#include <vector>

namespace updater::history {

namespace {

std::string Utf8(const std::wstring& text) {
    if (text.empty())
        return {};
    // The first call, with no output buffer, measures the UTF-8 byte count; the second fills the
    // string. Passing the explicit length means no terminating NUL is written.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

// The process's creation time (100 ns units since 1601), which tells it apart from a later
// process with the same ID; empty when it cannot be read.
std::string CreationTime(HANDLE process) {
    FILETIME created{};
    FILETIME exited{};
    FILETIME kernel{};
    FILETIME user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user))
        return {};
    // Joins the high and low halves into one 64-bit count; the decimal string is what gets stored
    // and compared.
    const unsigned long long value =
        (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    return std::to_string(value);
}

}  // namespace

std::string HostName() {
    DWORD size = 0;
    // With a null buffer, the call reports the size needed, including the terminator. On success,
    // the second call sets size to the length without it, hence the resize.
    GetComputerNameExW(ComputerNameDnsHostname, nullptr, &size);
    if (size == 0)
        return "unknown";
    std::wstring name(size, L'\0');
    if (!GetComputerNameExW(ComputerNameDnsHostname, name.data(), &size) || size == 0)
        return "unknown";
    name.resize(size);
    return Utf8(name);
}

ProcessIdentity CurrentProcess() {
    return {HostName(), static_cast<std::int64_t>(GetCurrentProcessId()),
            CreationTime(GetCurrentProcess())};
}

ProcessState CheckProcess(const ProcessIdentity& process) {
    // A process ID means nothing on another machine, so records from other hosts are neither alive
    // nor gone.
    if (process.host != HostName())
        return ProcessState::Unknown;
    // A value outside the DWORD range cannot name a process; refusing it here keeps the cast below
    // from truncating it into a real ID.
    if (process.pid <= 0 || process.pid > 0xFFFFFFFFLL)
        return ProcessState::Gone;
    const HANDLE handle =
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(process.pid));
    if (handle == nullptr) {
        // Another user's process may exist and still refuse us.
        return GetLastError() == ERROR_ACCESS_DENIED ? ProcessState::Unknown : ProcessState::Gone;
    }
    DWORD exitCode = 0;
    // A process that has exited can still be opened while something holds a handle to it, so the
    // exit code must be STILL_ACTIVE.
    const bool running = GetExitCodeProcess(handle, &exitCode) && exitCode == STILL_ACTIVE;
    const std::string token = CreationTime(handle);
    CloseHandle(handle);
    // An empty token never counts as a match, even against a record whose own token is empty.
    return running && !token.empty() && token == process.startToken ? ProcessState::Alive
                                                                    : ProcessState::Gone;
}

}  // namespace updater::history
