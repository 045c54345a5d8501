#pragma once

#include <cstdint>

namespace updater::cli {

// Waits on the current clock until `deadlineMs`; false when a stop request (Ctrl-C ...) ended
// the wait. In virtual time the clock moves to the deadline at once.
bool PauseUntil(std::uint64_t deadlineMs);

}  // namespace updater::cli
