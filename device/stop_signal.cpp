/*
 * Implements StopSignal as an atomic flag paired with a kernel object a waiter can block on: a
 * manual-reset event on Windows, a semaphore-mode eventfd elsewhere. Raise and Reset keep that
 * object in step with the flag. WaitForAny blocks on the objects of several signals at once until
 * one is ready or the deadline passes, returning its index or -1. WaitFor and WaitUntil are that
 * same wait over this one signal.
 */
#include "device/stop_signal.h"

#include <algorithm>
#include <climits>

#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#endif

namespace updater {

namespace {

// Rounded up, so that a wait does not come back just before the deadline.
long long MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A deadline already past clamps to zero, so the wait checks once and returns.
    return std::max<long long>(left.count(), 0);
}

}  // namespace

#ifdef _WIN32

StopSignal::StopSignal() : event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

StopSignal::~StopSignal() {
    if (event_ != nullptr)
        CloseHandle(event_);
}

void StopSignal::Raise() {
    // Holding the mutex keeps a concurrent Reset from leaving the flag and the event disagreeing.
    std::lock_guard lock(mutex_);
    raised_.store(true, std::memory_order_release);
    SetEvent(event_);
}

void StopSignal::Reset() {
    std::lock_guard lock(mutex_);
    raised_.store(false, std::memory_order_release);
    ResetEvent(event_);
}

int StopSignal::WaitForAny(std::initializer_list<const StopSignal*> waited,
                           std::chrono::steady_clock::time_point deadline) {
    std::vector<HANDLE> events;
    for (const StopSignal* signal : waited)
        events.push_back(signal->event_);
    for (;;) {
        const long long left = MillisecondsUntil(deadline);
        // INFINITE means waiting forever, so a far deadline is capped just below it.
        const DWORD wait = static_cast<DWORD>(std::min<long long>(left, INFINITE - 1));
        const DWORD result =
            WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE, wait);
        if (result < WAIT_OBJECT_0 + events.size())
            return static_cast<int>(result - WAIT_OBJECT_0);
        // A timeout that comes before the deadline, which the cap or timer granularity can cause,
        // waits again; any other result ends the wait with -1.
        if (result != WAIT_TIMEOUT || std::chrono::steady_clock::now() >= deadline)
            return -1;
    }
}

#else

StopSignal::StopSignal() : eventFd_(eventfd(0, EFD_CLOEXEC | EFD_SEMAPHORE)) {}

StopSignal::~StopSignal() {
    if (eventFd_ >= 0)
        close(eventFd_);
}

void StopSignal::Raise() {
    // Only the Raise that flips the flag from false writes, so the eventfd count stays at one
    // however often Raise is called.
    if (raised_.exchange(true, std::memory_order_acq_rel))
        return;
    const std::uint64_t one = 1;
    while (write(eventFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void StopSignal::Reset() {
    if (!raised_.exchange(false, std::memory_order_acq_rel))
        return;
    // The Raise that set the flag has written, or is about to: the blocking read takes its one.
    std::uint64_t value = 0;
    // In semaphore mode each read takes exactly one from the count, bringing it back to zero; if
    // the write has not happened yet, the read blocks until it does.
    while (read(eventFd_, &value, sizeof value) < 0 && errno == EINTR) {
    }
}

int StopSignal::WaitForAny(std::initializer_list<const StopSignal*> waited,
                           std::chrono::steady_clock::time_point deadline) {
    std::vector<pollfd> fds;
    for (const StopSignal* signal : waited)
        fds.push_back({signal->eventFd_, POLLIN, 0});
    for (;;) {
        const int wait =
            static_cast<int>(std::min<long long>(MillisecondsUntil(deadline), INT_MAX));
        const int ready = poll(fds.data(), fds.size(), wait);
        if (ready > 0) {
            // The first descriptor with any revents wins, whether it is readable or in an error
            // state, so when several are ready the lowest index is returned.
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (fds[i].revents != 0)
                    return static_cast<int>(i);
            }
        }
        // On EINTR the loop waits again, with the time left recomputed from the deadline.
        if (ready < 0 && errno != EINTR)
            return -1;
        // A timeout from poll that comes before the deadline, as after the INT_MAX cap, waits
        // again.
        if (ready == 0 && std::chrono::steady_clock::now() >= deadline)
            return -1;
    }
}

#endif

bool StopSignal::WaitUntil(std::chrono::steady_clock::time_point deadline) const {
    return WaitForAny({this}, deadline) == 0;
}

bool StopSignal::WaitFor(std::chrono::milliseconds timeout) const {
    return WaitUntil(std::chrono::steady_clock::now() + timeout);
}

}  // namespace updater
