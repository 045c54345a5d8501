#include "app/clock/virtual_clock.h"

namespace updater {

void VirtualClock::Sleep(std::uint32_t ms) {
    slept_.fetch_add(ms, std::memory_order_acq_rel);
    Advance(ms);
}

std::uint32_t VirtualClock::GetTickCount() {
    return static_cast<std::uint32_t>(NowMs());
}

void VirtualClock::SleepUntil(std::uint64_t deadlineMs) {
    std::uint64_t now = now_.load(std::memory_order_acquire);
    while (now < deadlineMs &&
           !now_.compare_exchange_weak(now, deadlineMs, std::memory_order_acq_rel)) {
    }
    if (now < deadlineMs)
        slept_.fetch_add(deadlineMs - now, std::memory_order_acq_rel);
}

}  // namespace updater
