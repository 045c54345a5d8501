#include "device/hidraw/tests/report_responder.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <utility>

#include "device/hid_backend.h"
#include "device/hidraw/tests/device_end.h"

namespace updater::testing {

// thread_ is the last member declared, so Serve starts only after deviceEnd_, answer_, stop_ and
// mutex_ exist.
ReportResponder::ReportResponder(int deviceEnd, Answer answer)
    : deviceEnd_(deviceEnd), answer_(std::move(answer)), thread_([this] { Serve(); }) {}

ReportResponder::~ReportResponder() {
    stop_.Raise();
    thread_.join();
}

std::vector<std::vector<std::uint8_t>> ReportResponder::Received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

void ReportResponder::Serve() {
    std::vector<std::uint8_t> stream;
    for (;;) {
        pollfd fds[2] = {{stop_.pollFd(), POLLIN, 0}, {deviceEnd_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // A raised stop, or a device end that reports no readable data (such as a hang-up after
        // Unplug), ends the thread.
        if (fds[0].revents || !(fds[1].revents & POLLIN))
            return;
        std::uint8_t chunk[256];
        const ssize_t n = read(deviceEnd_, chunk, sizeof chunk);
        if (n <= 0)
            return;
        stream.insert(stream.end(), chunk, chunk + n);
        // One read may carry part of a frame or several frames; leftover bytes wait for the next
        // read.
        while (stream.size() >= kReportLength) {
            const auto frameEnd = stream.begin() + static_cast<std::ptrdiff_t>(kReportLength);
            const std::vector<std::uint8_t> frame(stream.begin(), frameEnd);
            stream.erase(stream.begin(), frameEnd);
            {
                std::lock_guard lock(mutex_);
                received_.push_back(frame);
            }
            const auto reply = answer_(frame);
            if (reply && !SendReport(deviceEnd_, *reply))
                return;
        }
    }
}

}  // namespace updater::testing
