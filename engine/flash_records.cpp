/*
 * Builds the two 1024-byte records for the device. Each buffer starts as all 0xFF and gets
 * little-endian words at fixed offsets. Some of those words are XORed with random words from the
 * caller's RuntimeRandom, and the random words are stored in the buffer after them.
 */
#include "engine/flash_records.h"

#include "app/little_endian.h"

namespace updater {

namespace {

RecordBuffer ErasedBuffer() {
    RecordBuffer buffer;
    buffer.fill(0xFF);
    return buffer;
}

// Draws `count` words into the buffer from `offset` on and returns them.
template <std::size_t N>
std::array<std::uint32_t, N> DrawWords(RecordBuffer& buffer, std::size_t offset,
                                       RuntimeRandom& random) {
    std::array<std::uint32_t, N> words;
    // Word i is drawn in order and stored at offset + 4i, so N words fill the bytes from offset up
    // to offset + 4N, and the caller's seed fixes every value.
    for (std::size_t i = 0; i < N; ++i) {
        words[i] = random.NextWord();
        StoreLe32(&buffer[offset + 4 * i], words[i]);
    }
    return words;
}

}  // namespace

RecordBuffer BuildCheckCodeRecord(const AreaValues& lengths, const AreaValues& checksums,
                                  RuntimeRandom& random) {
    RecordBuffer buffer = ErasedBuffer();
    // The twelve words fill bytes 0x10 to 0x3F, after the four masked words at 0x00 to 0x0F.
    const auto r = DrawWords<12>(buffer, 0x10, random);
    StoreLe32(&buffer[0x00], lengths[1] ^ r[3]);
    StoreLe32(&buffer[0x04], checksums[1] ^ r[2]);
    StoreLe32(&buffer[0x08], lengths[2] ^ r[2]);
    StoreLe32(&buffer[0x0C], checksums[2] ^ r[3]);
    return buffer;
}

RecordBuffer BuildFileRecord(const AreaValues& lengths, const AreaValues& checksums,
                             const PackageHeader& header, RuntimeRandom& random) {
    RecordBuffer buffer = ErasedBuffer();
    StoreLe32(&buffer[0x00], kFileRecordMagic);
    StoreLe32(&buffer[0x04], 56);
    StoreLe32(&buffer[0x08], 0x00130000);
    StoreLe32(&buffer[0x0C], 0x40010000);
    StoreLe32(&buffer[0x10], 0x40010000);
    StoreLe32(&buffer[0x14], lengths[0]);
    StoreLe32(&buffer[0x18], 0x00100003);
    StoreLe32(&buffer[0x1C], checksums[0]);
    const auto q = DrawWords<6>(buffer, 0x28, random);
    StoreLe32(&buffer[0x20], header.soundAddress ^ q[0] ^ q[1] ^ q[4]);
    StoreLe32(&buffer[0x24], header.mapAddress ^ q[0] ^ q[2] ^ q[3] ^ q[5]);
    // The 48 words fill 0x40 to 0xFF, up to the end of the first 256-byte page; the returned words
    // are not kept.
    DrawWords<48>(buffer, 0x40, random);
    return buffer;
}

}  // namespace updater
