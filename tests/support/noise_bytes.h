#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace updater::testing {

// Xorshift noise for area contents: no area looks like another, and none is blank where a key
// or a stray write would hide.
inline std::vector<std::uint8_t> NoiseBytes(std::size_t n, std::uint64_t seed) {
    std::vector<std::uint8_t> bytes(n);
    std::uint64_t state = seed * 0x9E3779B97F4A7C15u + 1;
    for (auto& b : bytes) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        b = static_cast<std::uint8_t>(state >> 32);
    }
    return bytes;
}

}  // namespace updater::testing
