#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace updater::testing {

// The device's side of a mock hidraw node. The backend's reports arrive as a byte stream.

// The next `length` bytes, or nullopt when they have not all come within `bound`.
std::optional<std::vector<std::uint8_t>> ReceiveBytes(int deviceEnd, std::size_t length,
                                                      std::chrono::milliseconds bound);

// True when the backend has written nothing that is still unread.
bool NothingReceived(int deviceEnd);

// Sends one whole report, as the kernel hands it to a reader: without a report ID. False when
// the node did not take it whole.
bool SendReport(int deviceEnd, std::span<const std::uint8_t> report);

}  // namespace updater::testing
