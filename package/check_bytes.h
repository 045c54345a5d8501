#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "package/package_header.h"

namespace updater {

inline constexpr std::uint32_t kCheckBlockSize = 1024;

// Whole 1024-byte blocks that an area of `size` bytes takes in the check-byte pass; the count
// wraps at 65536 blocks (64 MiB).
inline std::uint32_t CheckBlockCount(std::uint32_t size) {
    return (size / kCheckBlockSize) % 65536u;
}

// XOR of all `length` bytes.
std::uint8_t XorBytes(const std::uint8_t* data, std::size_t length);

// The check-byte pass over the decoded package: a running position from which each present
// area, in the order program, sound, map, takes its whole blocks.
class CheckBytePass {
  public:
    CheckBytePass(const std::uint8_t* image, std::size_t imageLength, std::uint32_t start)
        : image_(image), imageLength_(imageLength), position_(start) {}

    // The check byte of an area of `size` bytes (0 when it takes no block), advancing the
    // position; nullopt, without advancing, when its blocks would end past the image.
    std::optional<std::uint8_t> Take(std::uint32_t size);

    std::uint64_t position() const { return position_; }

  private:
    const std::uint8_t* image_;
    std::size_t imageLength_;
    std::uint64_t position_;
};

// The check bytes of the whole pass, absent areas 0; nullopt when a block lies outside the image.
std::optional<std::array<std::uint8_t, 3>> ComputeCheckBytes(const PackageHeader& header,
                                                             const std::uint8_t* image,
                                                             std::size_t imageLength);

}  // namespace updater
