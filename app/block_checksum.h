#pragma once

#include <cstddef>
#include <cstdint>

namespace updater {

// The 32-bit sum of the bytes, wrapping, XOR 0x416: the checksum of command frames and of the
// 256-byte blocks whose sums the flash records carry. An empty block gives 0x416.
inline std::uint32_t BlockChecksum(const std::uint8_t* data, std::size_t length) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < length; ++i) {
        sum += data[i];
    }
    return sum ^ 0x416u;
}

}  // namespace updater
