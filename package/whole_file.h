#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace updater {

enum class WholeFileStatus {
    Read,
    CannotOpen,  // missing, unreadable, or not a regular file
    TooLarge,    // more than the bound
    ReadFailed,
};

struct WholeFile {
    WholeFileStatus status = WholeFileStatus::CannotOpen;
    std::vector<std::uint8_t> bytes;  // when Read
};

// The whole of a regular file of at most `maxBytes` bytes. The bound holds also for a file
// that grows while it is read.
WholeFile ReadWholeFile(const std::string& path, std::size_t maxBytes);

}  // namespace updater
