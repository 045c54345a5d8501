/*
 * Virtual time shared by ordinary callers and by participant threads. Non-participants move the
 * clock forward at once. A participant records its deadline in waiting_ and blocks on moved_. The
 * clock jumps to the earliest deadline only when every participant waits.
 */
#include "app/clock/virtual_clock.h"

namespace updater {

namespace {
// The clock whose time the calling thread takes part in, if any.
thread_local const VirtualClock* participantOf = nullptr;
}  // namespace

void VirtualClock::Sleep(std::uint32_t ms) {
    // A participant must not move time alone. Its sleep becomes a deadline wait among the others.
    if (participantOf == this) {
        SleepUntil(NowMs() + ms);
        return;
    }
    slept_.fetch_add(ms, std::memory_order_acq_rel);
    Advance(ms);
}

std::uint32_t VirtualClock::GetTickCount() {
    return static_cast<std::uint32_t>(NowMs());
}

void VirtualClock::MoveTo(std::uint64_t deadlineMs) {
    std::uint64_t now = now_.load(std::memory_order_acquire);
    // Only moves forward. If another thread moved now_ past the deadline first, the failed
    // exchange loads that value, the loop stops, and nothing is added to slept_.
    while (now < deadlineMs &&
           !now_.compare_exchange_weak(now, deadlineMs, std::memory_order_acq_rel)) {
    }
    if (now < deadlineMs)
        slept_.fetch_add(deadlineMs - now, std::memory_order_acq_rel);
}

void VirtualClock::SleepUntil(std::uint64_t deadlineMs) {
    if (participantOf != this) {
        MoveTo(deadlineMs);
        return;
    }
    std::unique_lock lock(mutex_);
    // The deadline is registered before the check, so this thread counts as waiting. The predicate
    // also wakes it when another thread's move passes its deadline.
    const auto mine = waiting_.insert(deadlineMs);
    MoveIfAllWait();
    moved_.wait(lock, [&] { return NowMs() >= deadlineMs; });
    waiting_.erase(mine);
}

void VirtualClock::MoveIfAllWait() {
    // With waits at 350 and 100, time moves to 100. Only the 100 waiter wakes; the 350 one waits
    // again once that thread sleeps.
    if (participants_ == 0 || waiting_.size() < participants_)
        return;
    MoveTo(*waiting_.begin());
    moved_.notify_all();
}

void VirtualClock::JoinTime() {
    std::lock_guard lock(mutex_);
    participantOf = this;
    ++participants_;
}

void VirtualClock::LeaveTime() {
    std::lock_guard lock(mutex_);
    participantOf = nullptr;
    --participants_;
    // The ones left may all be waiting for this one.
    MoveIfAllWait();
}

}  // namespace updater
