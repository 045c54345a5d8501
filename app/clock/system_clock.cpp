/*
 * Real time on std::chrono::steady_clock. NowMs counts its milliseconds since steady_clock's
 * epoch, and SleepUntil turns such a count back into a steady_clock time point. That way,
 * deadlines built from NowMs mean the same instant.
 */
#include "app/clock/system_clock.h"

#include <chrono>
#include <thread>

namespace updater {

void SystemClock::Sleep(std::uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::uint64_t SystemClock::NowMs() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

std::uint32_t SystemClock::GetTickCount() {
    return static_cast<std::uint32_t>(NowMs());  // wraps like the system tick count
}

void SystemClock::SleepUntil(std::uint64_t deadlineMs) {
    // A deadline that has already passed returns at once.
    const std::chrono::steady_clock::time_point deadline{std::chrono::milliseconds(deadlineMs)};
    std::this_thread::sleep_until(deadline);
}

}  // namespace updater
