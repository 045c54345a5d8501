#pragma once

#include <cstdint>
#include <functional>

namespace updater {

// The time seam. Every wait and every tick count of the updater goes through the
// current clock, so tests can run the long waits of an update in virtual time.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual void Sleep(std::uint32_t ms) = 0;
    // Milliseconds since an arbitrary origin, wrapping at 2^32 like the system tick count.
    virtual std::uint32_t GetTickCount() = 0;
    // The same count without the wrap.
    virtual std::uint64_t NowMs() = 0;
    // Returns once NowMs() has reached `deadlineMs`. Waiting for absolute deadlines keeps a
    // series of short waits from adding up the sleep's slack.
    virtual void SleepUntil(std::uint64_t deadlineMs) = 0;
    // Whether waits take real time (so that they can also be ended early, by a stop signal).
    virtual bool RunsInRealTime() const { return false; }
};

// The clock in use; the system clock unless another one was installed.
Clock& CurrentClock();

// Installs `clock` for the whole process (nullptr restores the system clock). The clock
// must outlive its use; install it before any thread that uses it starts.
void SetCurrentClock(Clock* clock);

// The installed clock; nullptr while the system clock is in use.
Clock* InstalledClock();

// Installs a clock for the lifetime of this object, then puts back the one before it.
class ScopedClock {
  public:
    explicit ScopedClock(Clock& clock) : previous_(InstalledClock()) { SetCurrentClock(&clock); }
    ~ScopedClock() { SetCurrentClock(previous_); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

  private:
    Clock* previous_;
};

// Waits `ms` on the current clock in slices of at most `sliceMs`, so that a stop asked for
// meanwhile ends the wait soon. Returns false when `stopped()` ended it.
bool SleepUnless(std::uint32_t ms, const std::function<bool()>& stopped,
                 std::uint32_t sliceMs = 50);

inline void Sleep(std::uint32_t ms) {
    CurrentClock().Sleep(ms);
}
inline std::uint32_t GetTickCount() {
    return CurrentClock().GetTickCount();
}

}  // namespace updater
