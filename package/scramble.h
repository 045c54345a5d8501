#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace updater {

inline constexpr std::size_t kKeyBlockSize = 1024;
using KeyBlock = std::array<std::uint8_t, kKeyBlockSize>;

// Scrambles or unscrambles (the same operation) image bytes that start at image position
// `position`: byte p is XORed with key[p mod 1024] >> 1, so bit 7 never changes.
void ApplyScramble(std::span<std::uint8_t> bytes, const KeyBlock& key, std::size_t position = 0);

}  // namespace updater
