/*
 * Helpers that play the device's side of a mock hidraw node, reading and writing it as a plain
 * byte stream.
 */
#include "device/hidraw/tests/device_end.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace updater::testing {

std::optional<std::vector<std::uint8_t>> ReceiveBytes(int deviceEnd, std::size_t length,
                                                      std::chrono::milliseconds bound) {
    // One deadline spans every read, so bytes that trickle in slowly cannot stretch the wait past
    // `bound`.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::vector<std::uint8_t> bytes(length);
    std::size_t received = 0;
    while (received < length) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd ready{deviceEnd, POLLIN, 0};
        const int polled = poll(&ready, 1, static_cast<int>(left.count()));
        // A signal that interrupts poll retries, and the time left is recomputed at the loop's
        // top.
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            return std::nullopt;
        const ssize_t n = read(deviceEnd, bytes.data() + received, length - received);
        // Zero means the other end closed. A short read just loops for the bytes still missing.
        if (n <= 0)
            return std::nullopt;
        received += static_cast<std::size_t>(n);
    }
    return bytes;
}

bool NothingReceived(int deviceEnd) {
    pollfd ready{deviceEnd, POLLIN, 0};
    // A zero timeout checks without waiting. A poll error (-1) also gives false.
    return poll(&ready, 1, 0) == 0;
}

bool SendReport(int deviceEnd, std::span<const std::uint8_t> report) {
    // One write, so the reader finds the report whole.
    return write(deviceEnd, report.data(), report.size()) == static_cast<ssize_t>(report.size());
}

}  // namespace updater::testing
