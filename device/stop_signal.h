#pragma once

#include <atomic>
#include <chrono>
#include <initializer_list>

#ifdef _WIN32
#include <mutex>
#endif

namespace updater {

// A latched signal that ends waits: raised by a close (or an interrupt) on one thread, it ends
// a transfer wait in progress on another. It stays raised until someone resets it. Backends
// wait on it in their own way: through its descriptor in poll() (POSIX), through its event
// handle in WaitForMultipleObjects (Windows), or through WaitUntil.
//
// On POSIX, Raise is async-signal-safe (an atomic flag and one write()), so a signal handler
// may raise it and every waiter wakes at once.
class StopSignal {
  public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    void Raise();
    void Reset();
    bool IsRaised() const { return raised_.load(std::memory_order_acquire); }

    // Waits until the signal is raised or `timeout` has passed (real time); returns whether it
    // was raised.
    bool WaitFor(std::chrono::milliseconds timeout) const;
    // Waits until the signal is raised or `deadline` has come; returns whether it was raised.
    bool WaitUntil(std::chrono::steady_clock::time_point deadline) const;

    // Waits until one of `waited` is raised or `deadline` has come: the index of a raised one,
    // or -1.
    static int WaitForAny(std::initializer_list<const StopSignal*> waited,
                          std::chrono::steady_clock::time_point deadline);

#ifdef _WIN32
    // A manual-reset event, signalled while the signal is raised.
    void* eventHandle() const {
        return event_;
    }
#else
    // Readable while the signal is raised.
    int pollFd() const {
        return eventFd_;
    }
#endif

  private:
    std::atomic<bool> raised_{false};
#ifdef _WIN32
    // Raise and Reset never run in a signal handler on Windows (console events come on a
    // thread of their own), so a lock keeps the flag and the event in step.
    std::mutex mutex_;
    void* event_ = nullptr;
#else
    // A semaphore-mode eventfd: every Raise that flips the flag adds one, every Reset that flips
    // it back takes one, so the descriptor is readable exactly while the signal is raised.
    int eventFd_ = -1;
#endif
};

}  // namespace updater
