#include <windows.h>

#include <atomic>

#include "cli/stop_requests.h"
#include "cli/stopped_links.h"

namespace updater::cli {

namespace {

// The status a stop ends with, as the POSIX build gives it for the matching signal.
constexpr int kInterruptStatus = 128 + 2;   // Ctrl-C and Ctrl-Break, as SIGINT
constexpr int kHangUpStatus = 128 + 1;      // the console window closed, as SIGHUP
constexpr int kTerminateStatus = 128 + 15;  // logoff or shutdown, as SIGTERM
// How long the handler lets the run end by itself when the system would end the process as
// soon as the handler returns.
constexpr DWORD kCloseGraceMs = 4'000;

std::atomic<int> stopStatusValue{0};
StopSignal* stopRequestedSignal = nullptr;

// Console events come on a thread of their own: halt the link at once, so the report in flight
// fails and nothing more reaches the device, and raise the stop for every wait.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    int status = 0;
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            status = kInterruptStatus;
            break;
        case CTRL_CLOSE_EVENT:
            status = kHangUpStatus;
            break;
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            status = kTerminateStatus;
            break;
        default:
            return FALSE;
    }
    int none = 0;
    stopStatusValue.compare_exchange_strong(none, status);
    HaltLinksFromSignal();
    stopRequestedSignal->Raise();
    // After these the system ends the process once the handler returns: give the run its time
    // to end with its status (it exits the process itself).
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        Sleep(kCloseGraceMs);
    return TRUE;
}

}  // namespace

StopSignal& StopRequested() {
    static StopSignal requested;
    return requested;
}

void InstallStopHandlers() {
    stopRequestedSignal = &StopRequested();
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

std::optional<int> StopStatus() {
    const int status = stopStatusValue.load();
    if (status == 0)
        return std::nullopt;
    return status;
}

}  // namespace updater::cli
