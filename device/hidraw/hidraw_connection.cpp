#include "device/hidraw/hidraw_connection.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "device/hidraw/fd_wait.h"

namespace updater {

namespace {

// Errors with which the kernel reports a device that was unplugged or reset away.
TransferStatus StatusOfError(int error) {
    switch (error) {
        case ENODEV:
        case EIO:
        case ENXIO:
        case ESHUTDOWN:
            return TransferStatus::Gone;
        default:
            return TransferStatus::Failed;
    }
}

std::optional<TransferStatus> StatusOfWait(FdReadiness readiness) {
    switch (readiness) {
        case FdReadiness::Ready:
            return std::nullopt;
        case FdReadiness::Stopped:
            return TransferStatus::Stopped;
        case FdReadiness::TimedOut:
            return TransferStatus::TimedOut;
        case FdReadiness::HungUp:
            return TransferStatus::Gone;
        case FdReadiness::Failed:
            return TransferStatus::Failed;
    }
    return TransferStatus::Failed;
}

std::chrono::steady_clock::time_point DeadlineIn(std::uint32_t timeoutMs) {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
}

}  // namespace

HidrawConnection::HidrawConnection(int fd, std::optional<HidAttributes> attributes)
    : fd_(fd), attributes_(attributes) {}

HidrawConnection::~HidrawConnection() {
    close(fd_);
}

TransferResult HidrawConnection::Write(std::span<const std::uint8_t> report,
                                       std::uint32_t timeoutMs, StopSignal& stop) {
    if (report.empty())
        return {TransferStatus::Failed, 0};
    const auto deadline = DeadlineIn(timeoutMs);
    for (;;) {
        if (const auto ended = StatusOfWait(WaitForFd(fd_, POLLOUT, deadline, stop)))
            return {*ended, 0};
        // hidraw takes the whole report, report ID first, in one write.
        const ssize_t written = write(fd_, report.data(), report.size());
        if (written >= 0)
            return {TransferStatus::Done, static_cast<std::uint32_t>(written)};
        if (errno == EAGAIN || errno == EINTR)
            continue;
        return {StatusOfError(errno), 0};
    }
}

TransferResult HidrawConnection::Read(std::span<std::uint8_t> report, std::uint32_t timeoutMs,
                                      StopSignal& stop) {
    // Room for the report ID and at least one byte of the report.
    if (report.size() < 2)
        return {TransferStatus::Failed, 0};
    const auto payload = report.subspan(1);
    const auto deadline = DeadlineIn(timeoutMs);
    for (;;) {
        if (const auto ended = StatusOfWait(WaitForFd(fd_, POLLIN, deadline, stop)))
            return {*ended, 0};
        // One read returns one whole report, cut to the buffer's size if it is longer.
        const ssize_t received = read(fd_, payload.data(), payload.size());
        if (received > 0) {
            report[0] = 0;
            return {TransferStatus::Done, static_cast<std::uint32_t>(received) + 1};
        }
        // The end of the stream: the other side has gone.
        if (received == 0)
            return {TransferStatus::Gone, 0};
        if (errno == EAGAIN || errno == EINTR)
            continue;
        return {StatusOfError(errno), 0};
    }
}

}  // namespace updater
