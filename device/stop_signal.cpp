#include "device/stop_signal.h"

#ifndef _WIN32
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#endif

namespace updater {

StopSignal::StopSignal() {
#ifndef _WIN32
    eventFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
#endif
}

StopSignal::~StopSignal() {
#ifndef _WIN32
    if (eventFd_ >= 0)
        close(eventFd_);
#endif
}

void StopSignal::Raise() {
    {
        std::lock_guard lock(mutex_);
        if (raised_)
            return;
        raised_ = true;
#ifndef _WIN32
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = write(eventFd_, &one, sizeof one);
#endif
    }
    changed_.notify_all();
}

void StopSignal::Reset() {
    std::lock_guard lock(mutex_);
    if (!raised_)
        return;
    raised_ = false;
#ifndef _WIN32
    std::uint64_t value = 0;
    [[maybe_unused]] const auto read_ = read(eventFd_, &value, sizeof value);
#endif
}

bool StopSignal::IsRaised() const {
    std::lock_guard lock(mutex_);
    return raised_;
}

bool StopSignal::WaitUntil(std::chrono::steady_clock::time_point deadline) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, deadline, [this] { return raised_; });
}

bool StopSignal::WaitFor(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return raised_; });
}

}  // namespace updater
