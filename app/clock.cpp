#include "app/clock.h"

#include <atomic>

#include "app/clock/system_clock.h"

namespace updater {

namespace {
SystemClock g_systemClock;
std::atomic<Clock*> g_currentClock{nullptr};
}  // namespace

Clock& CurrentClock() {
    Clock* clock = g_currentClock.load(std::memory_order_acquire);
    return clock != nullptr ? *clock : g_systemClock;
}

Clock* InstalledClock() {
    return g_currentClock.load(std::memory_order_acquire);
}

void SetCurrentClock(Clock* clock) {
    g_currentClock.store(clock, std::memory_order_release);
}

}  // namespace updater
