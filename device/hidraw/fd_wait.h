#pragma once

#include <chrono>

#include "device/stop_signal.h"

namespace updater {

enum class FdReadiness {
    Ready,     // the descriptor has the awaited event
    Stopped,   // the stop signal is raised
    TimedOut,  // the deadline passed first
    HungUp,    // the device behind the descriptor is gone
    Failed,    // poll() itself failed or the descriptor is invalid
};

// Waits until `fd` has one of `events` (POLLIN, POLLOUT), the stop signal is raised, the device
// hangs up or `deadline` passes. A deadline already passed still takes one look without
// waiting. The stop signal wins over everything else, so a raised signal ends transfers at once.
FdReadiness WaitForFd(int fd, short events, std::chrono::steady_clock::time_point deadline,
                      const StopSignal& stop);

}  // namespace updater
