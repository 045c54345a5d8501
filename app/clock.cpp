/*
 * Picks the clock in use: the installed one, or a system clock that is never destroyed. It also
 * builds a stoppable wait on that clock. The atomic pointer is read with acquire and stored with
 * release, so a thread that sees a clock also sees it fully built.
 */
#include "app/clock.h"

#include <algorithm>
#include <atomic>

#include "app/clock/system_clock.h"

namespace updater {

namespace {
std::atomic<Clock*> currentClock{nullptr};

// Never destroyed: objects destroyed at process exit (the device link) still wait on it.
SystemClock& TheSystemClock() {
    static SystemClock* const clock = new SystemClock();
    return *clock;
}
}  // namespace

Clock& CurrentClock() {
    Clock* clock = currentClock.load(std::memory_order_acquire);
    return clock != nullptr ? *clock : TheSystemClock();
}

Clock* InstalledClock() {
    return currentClock.load(std::memory_order_acquire);
}

bool SleepUnless(std::uint32_t ms, const std::function<bool()>& stopped, std::uint32_t sliceMs) {
    Clock& clock = CurrentClock();
    // The deadline is fixed once, so slices don't drift. With 120 ms and slices of 50, the wait
    // sleeps until 50, 100 and then 120.
    const std::uint64_t deadline = clock.NowMs() + ms;
    for (;;) {
        // This is checked before the time, so a stop that is already set ends even a zero wait
        // with false.
        if (stopped())
            return false;
        const std::uint64_t now = clock.NowMs();
        if (now >= deadline)
            return true;
        clock.SleepUntil(std::min(deadline, now + sliceMs));
    }
}

void SetCurrentClock(Clock* clock) {
    currentClock.store(clock, std::memory_order_release);
}

}  // namespace updater
