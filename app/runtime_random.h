#pragma once

#include <cstdint>

namespace updater {

// The C runtime's linear congruential generator: state = state * 214013 + 2531011 and a
// draw of bits 16..30 of the new state. The map header and the flash records are drawn from
// it, seeded with the tick count, so that the same tick count gives a device the same bytes.
class RuntimeRandom {
  public:
    explicit RuntimeRandom(std::uint32_t seed = 1) : state_(seed) {}

    void Seed(std::uint32_t seed) { state_ = seed; }

    // A value from 0 to 32767.
    std::uint32_t Next() {
        state_ = state_ * 214013u + 2531011u;
        return (state_ >> 16) & 0x7FFFu;
    }

    // Two successive draws as first * 65536 + second: bits 15 and 31 are always clear.
    std::uint32_t NextWord() {
        const std::uint32_t high = Next();
        return (high << 16) | Next();
    }

  private:
    std::uint32_t state_;
};

}  // namespace updater
