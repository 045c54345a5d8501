#include "cli/stop_requests.h"

#include <signal.h>

#include <atomic>

#include "cli/stopped_links.h"

namespace updater::cli {

namespace {

static_assert(std::atomic<int>::is_always_lock_free, "used in a signal handler");
std::atomic<int> stopSignalNumber{0};
StopSignal* stopRequestedSignal = nullptr;

// Only async-signal-safe work: lock-free atomics and the stop signals' write().
extern "C" void OnStopSignal(int signal) {
    int none = 0;
    stopSignalNumber.compare_exchange_strong(none, signal);
    HaltLinksFromSignal();
    stopRequestedSignal->Raise();
}

}  // namespace

StopSignal& StopRequested() {
    static StopSignal requested;
    return requested;
}

void InstallStopHandlers() {
    stopRequestedSignal = &StopRequested();
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls go on; every wait that a stop must end polls StopRequested().
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

std::optional<int> StopStatus() {
    const int signal = stopSignalNumber.load();
    if (signal == 0)
        return std::nullopt;
    return 128 + signal;
}

}  // namespace updater::cli
