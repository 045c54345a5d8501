/*
 * Scrambles or unscrambles bytes by XORing each byte with its key byte shifted right by one. The
 * bytes are processed in runs that end at key-block boundaries, so each run reads the mask
 * contiguously.
 */
#include "package/scramble.h"

#include <algorithm>

namespace updater {

void ApplyScramble(std::span<std::uint8_t> bytes, const KeyBlock& key, std::size_t position) {
    std::array<std::uint8_t, kKeyBlockSize> mask;
    const std::uint8_t* k = key.data();
    std::uint8_t* m0 = mask.data();
    for (std::size_t i = 0; i < kKeyBlockSize; ++i) {
        // The shift clears bit 7 of every mask byte.
        m0[i] = static_cast<std::uint8_t>(k[i] >> 1);
    }
    std::size_t done = 0;
    // Position 1030 gives phase 6, so the first run covers at most 1018 bytes. Every later run
    // starts at key byte 0.
    std::size_t phase = position % kKeyBlockSize;
    while (done < bytes.size()) {
        // One run to the next key boundary; the inner loop is vectorised.
        const std::size_t run = std::min(bytes.size() - done, kKeyBlockSize - phase);
        std::uint8_t* out = bytes.data() + done;
        const std::uint8_t* m = mask.data() + phase;
        for (std::size_t i = 0; i < run; ++i) {
            out[i] ^= m[i];
        }
        done += run;
        phase = 0;
    }
}

}  // namespace updater
