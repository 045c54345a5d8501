#include "device/hidraw/fd_wait.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace updater {

namespace {

// Rounded up, so that poll() does not come back just before the deadline.
int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, INT_MAX));
}

}  // namespace

FdReadiness WaitForFd(int fd, short events, std::chrono::steady_clock::time_point deadline,
                      const StopSignal& stop) {
    for (;;) {
        pollfd fds[2] = {{stop.pollFd(), POLLIN, 0}, {fd, events, 0}};
        const int ready = poll(fds, 2, MillisecondsUntil(deadline));
        if (ready < 0) {
            // A signal ended the wait early: go on waiting for what is left of the time.
            if (errno == EINTR)
                continue;
            return FdReadiness::Failed;
        }
        if (ready == 0) {
            // The wait may have been cut to INT_MAX ms: only a passed deadline is a time-out.
            if (std::chrono::steady_clock::now() >= deadline)
                return FdReadiness::TimedOut;
            continue;
        }
        if (fds[0].revents & POLLIN)
            return FdReadiness::Stopped;
        // A stop signal that cannot be waited on would make this loop spin.
        if (fds[0].revents & (POLLNVAL | POLLERR | POLLHUP))
            return FdReadiness::Failed;
        if (fds[1].revents & POLLNVAL)
            return FdReadiness::Failed;
        if (fds[1].revents & (POLLHUP | POLLERR))
            return FdReadiness::HungUp;
        if (fds[1].revents & events)
            return FdReadiness::Ready;
    }
}

}  // namespace updater
