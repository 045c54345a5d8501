#pragma once

#include <atomic>
#include <cstdint>

#include "app/clock.h"

namespace updater {

// Virtual time: Sleep returns at once and moves the clock forward by the time asked for,
// so a test sees every wait of the updater without waiting for it.
class VirtualClock final : public Clock {
  public:
    explicit VirtualClock(std::uint64_t startMs = 0) : now_(startMs) {}

    void Sleep(std::uint32_t ms) override;
    std::uint32_t GetTickCount() override;
    std::uint64_t NowMs() override { return now_.load(std::memory_order_acquire); }
    void SleepUntil(std::uint64_t deadlineMs) override;

    void Advance(std::uint64_t ms) { now_.fetch_add(ms, std::memory_order_acq_rel); }
    // Total of all sleeps so far.
    std::uint64_t SleptMs() const { return slept_.load(std::memory_order_acquire); }

  private:
    std::atomic<std::uint64_t> now_;
    std::atomic<std::uint64_t> slept_{0};
};

}  // namespace updater
