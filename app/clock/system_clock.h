#pragma once

#include "app/clock.h"

namespace updater {

// Real time: a monotonic millisecond counter and real sleeps.
class SystemClock final : public Clock {
  public:
    void Sleep(std::uint32_t ms) override;
    bool RunsInRealTime() const override { return true; }
    std::uint32_t GetTickCount() override;
    std::uint64_t NowMs() override;
    void SleepUntil(std::uint64_t deadlineMs) override;
};

}  // namespace updater
