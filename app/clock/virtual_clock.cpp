#include "app/clock/virtual_clock.h"

namespace updater {

void VirtualClock::Sleep(std::uint32_t ms) {
    slept_.fetch_add(ms, std::memory_order_acq_rel);
    Advance(ms);
}

std::uint32_t VirtualClock::GetTickCount() {
    return static_cast<std::uint32_t>(NowMs());
}

}  // namespace updater
