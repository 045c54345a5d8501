/*
 * Computes each area's check byte as the XOR of its whole 1024-byte blocks, read in area order
 * starting at the program offset. ComputeCheckBytes drives one CheckBytePass over the present
 * areas. Each Take uses up its area's blocks and advances the shared position, so an absent area
 * takes no space and the next area starts where the last one ended.
 */
#include "package/check_bytes.h"

#include <cstring>

namespace updater {

std::uint8_t XorBytes(const std::uint8_t* data, std::size_t length) {
    // Eight bytes at a time; XOR is byte-wise, so folding the word gives the byte result.
    std::uint64_t word = 0;
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        std::uint64_t chunk;
        // memcpy reads the unaligned bytes without breaking alignment or aliasing rules.
        std::memcpy(&chunk, data + i, sizeof chunk);
        word ^= chunk;
    }
    std::uint8_t result = 0;
    for (; i < length; ++i) {
        result ^= data[i];
    }
    // Folds the eight byte lanes of the word into the result gathered from the tail bytes.
    for (int shift = 0; shift < 64; shift += 8) {
        result ^= static_cast<std::uint8_t>(word >> shift);
    }
    return result;
}

std::optional<std::uint8_t> CheckBytePass::Take(std::uint32_t size) {
    // Only whole blocks count: a size of 2500 gives 2 blocks, 2048 bytes, and the other 452 bytes
    // are neither checked nor stepped over. A size under 1024 gives 0 and leaves the position
    // where it is.
    const std::uint64_t length = std::uint64_t{CheckBlockCount(size)} * kCheckBlockSize;
    if (length == 0) {
        return std::uint8_t{0};
    }
    // The sum is 64-bit, so a large position plus length cannot wrap past the check.
    if (position_ + length > imageLength_) {
        return std::nullopt;
    }
    const std::uint8_t check = XorBytes(image_ + position_, static_cast<std::size_t>(length));
    position_ += length;
    return check;
}

std::optional<std::array<std::uint8_t, 3>> ComputeCheckBytes(const PackageHeader& header,
                                                             const std::uint8_t* image,
                                                             std::size_t imageLength) {
    std::array<std::uint8_t, 3> checks{0, 0, 0};
    CheckBytePass pass(image, imageLength, header.programOffset);
    for (AreaId id : kAllAreas) {
        const AreaFields area = header.area(id);
        if (!area.present()) {
            continue;
        }
        const auto check = pass.Take(area.size);
        if (!check) {
            return std::nullopt;
        }
        checks[static_cast<std::size_t>(id)] = *check;
    }
    return checks;
}

}  // namespace updater
