#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>

#include "app/clock.h"

namespace updater {

// Virtual time: Sleep returns at once and moves the clock forward by the time asked for,
// so a test sees every wait of the updater without waiting for it. Threads that take part
// (JoinTime) wait for each other instead: the clock moves only once all of them wait, to the
// earliest of their deadlines.
class VirtualClock final : public Clock {
  public:
    explicit VirtualClock(std::uint64_t startMs = 0) : now_(startMs) {}

    void Sleep(std::uint32_t ms) override;
    std::uint32_t GetTickCount() override;
    std::uint64_t NowMs() override { return now_.load(std::memory_order_acquire); }
    void SleepUntil(std::uint64_t deadlineMs) override;
    void JoinTime() override;
    void LeaveTime() override;

    void Advance(std::uint64_t ms) { now_.fetch_add(ms, std::memory_order_acq_rel); }
    // Total of all sleeps so far.
    std::uint64_t SleptMs() const { return slept_.load(std::memory_order_acquire); }

  private:
    // Moves the clock to `deadlineMs` unless it is past it already.
    void MoveTo(std::uint64_t deadlineMs);
    // Under mutex_: once every participant waits, moves the clock to the earliest deadline.
    void MoveIfAllWait();

    std::atomic<std::uint64_t> now_;
    std::atomic<std::uint64_t> slept_{0};
    std::mutex mutex_;
    std::condition_variable moved_;
    std::size_t participants_ = 0;          // under mutex_
    std::multiset<std::uint64_t> waiting_;  // deadlines of waiting participants; mutex_
};

}  // namespace updater
