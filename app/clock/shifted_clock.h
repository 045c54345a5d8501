#pragma once

#include "app/clock.h"
#include "app/clock/system_clock.h"

namespace updater {

// Real time whose count starts at a chosen tick, so that a run on the real clock can be given
// the tick count it starts at.
class ShiftedClock final : public Clock {
  public:
    explicit ShiftedClock(std::uint64_t startMs) : offset_(startMs - system_.NowMs()) {}

    void Sleep(std::uint32_t ms) override { system_.Sleep(ms); }
    bool RunsInRealTime() const override { return true; }
    std::uint32_t GetTickCount() override { return static_cast<std::uint32_t>(NowMs()); }
    std::uint64_t NowMs() override { return system_.NowMs() + offset_; }
    void SleepUntil(std::uint64_t deadlineMs) override { system_.SleepUntil(deadlineMs - offset_); }

  private:
    SystemClock system_;
    std::uint64_t offset_;  // wraps modulo 2^64 when the start lies before the system's count
};

}  // namespace updater
