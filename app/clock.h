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

    // The calling thread takes part in the clock's time from now on, or no longer. Threads that
    // run side by side in virtual time take part: time then moves only once every one of them
    // waits, to the earliest deadline among them, so that each sees the others' waits as they
    // would pass in real time. A real clock needs nothing of the kind.
    virtual void JoinTime() {}
    virtual void LeaveTime() {}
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

// Makes the calling thread take part in the current clock's time for the lifetime of this
// object (see Clock::JoinTime).
class TimeParticipant {
  public:
    TimeParticipant() : clock_(CurrentClock()) { clock_.JoinTime(); }
    ~TimeParticipant() { clock_.LeaveTime(); }
    TimeParticipant(const TimeParticipant&) = delete;
    TimeParticipant& operator=(const TimeParticipant&) = delete;

  private:
    Clock& clock_;
};

inline void Sleep(std::uint32_t ms) {
    CurrentClock().Sleep(ms);
}
inline std::uint32_t GetTickCount() {
    return CurrentClock().GetTickCount();
}

}  // namespace updater
