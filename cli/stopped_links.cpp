#include "cli/stopped_links.h"

#include <array>
#include <atomic>

#include "cli/stop_requests.h"

namespace updater::cli {

namespace {

// A fixed table of lock-free slots, so that a signal handler can walk it.
constexpr std::size_t kMaxLinks = 256;
static_assert(std::atomic<HidLink*>::is_always_lock_free, "used in a signal handler");
std::array<std::atomic<HidLink*>, kMaxLinks> registeredLinks{};

}  // namespace

void HaltOnStop(HidLink& link) {
    for (auto& slot : registeredLinks) {
        HidLink* empty = nullptr;
        if (slot.compare_exchange_strong(empty, &link))
            break;
    }
    // A stop that came before the link was registered still halts it.
    if (StopStatus())
        link.Halt();
}

void ForgetOnStop(HidLink& link) {
    for (auto& slot : registeredLinks) {
        HidLink* expected = &link;
        if (slot.compare_exchange_strong(expected, nullptr))
            return;
    }
}

void HaltLinksFromSignal() {
    for (auto& slot : registeredLinks) {
        if (HidLink* link = slot.load())
            link->HaltFromSignal();
    }
}

}  // namespace updater::cli
