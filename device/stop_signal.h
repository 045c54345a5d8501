#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace updater {

// The link's stop signal: raised by a close on one thread, it ends a transfer wait in progress
// on another. It stays raised until someone resets it. Backends wait on it in their own way:
// through its file descriptor in poll() (Linux), or through WaitFor (in-process waiters).
class StopSignal {
  public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    void Raise();
    void Reset();
    bool IsRaised() const;

    // Waits until the signal is raised or `timeout` has passed (real time); returns IsRaised().
    bool WaitFor(std::chrono::milliseconds timeout) const;
    // Waits until the signal is raised or `deadline` has come; returns IsRaised().
    bool WaitUntil(std::chrono::steady_clock::time_point deadline) const;

#ifndef _WIN32
    // Readable while the signal is raised.
    int pollFd() const {
        return eventFd_;
    }
#endif

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool raised_ = false;
#ifndef _WIN32
    int eventFd_ = -1;
#endif
};

}  // namespace updater
