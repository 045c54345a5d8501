/*
 * Turns a package's map area into the map image: a random 256-byte header from a seeded generator,
 * then the map bytes with a leading part XORed by a 16-byte key derived from that header. The
 * header is stored at the front and XOR undoes itself, so the key can be rebuilt from the image
 * alone.
 */
#include "package/map_image.h"

#include <algorithm>

#include "app/clock.h"
#include "app/runtime_random.h"
#include "package/flash_layout.h"

namespace updater {

MapKey DeriveMapKey(std::span<const std::uint8_t, 256> h) {
    // All arithmetic is modulo 256, except the halved sum of K[5], which is taken in full.
    auto b = [](int value) { return static_cast<std::uint8_t>(value); };
    MapKey k;
    k[0] = b(h[5] - h[15]);
    k[1] = b(h[19] - h[23]);
    k[2] = b(4 * h[106]);
    k[3] = h[101];
    k[4] = b(h[108] + 4 * h[106]);
    k[5] = b((h[113] + h[114]) / 2);
    k[6] = b(h[111] ^ h[97]);
    k[7] = h[115];
    k[8] = b(h[99] + 33);
    k[9] = h[104];
    k[10] = b(h[112] - h[19] + h[23]);
    k[11] = h[6];
    k[12] = b(h[13] / 2);
    k[13] = h[21];
    k[14] = b(h[24] - h[5] + h[15]);
    k[15] = b(h[96] + (h[111] ^ h[97]));
    return k;
}

void ApplyMapKey(std::span<std::uint8_t> bytes, std::uint32_t count, const MapKey& key) {
    // A count past the span's end is clamped, so only bytes that exist are changed.
    const std::size_t n = std::min<std::size_t>(count, bytes.size());
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] ^= key[i % kMapKeySize];
    }
}

std::uint32_t EncodeMapImage(std::span<std::uint8_t> image, std::span<const std::uint8_t> map,
                             std::uint32_t encodeLength, std::uint32_t seed) {
    RuntimeRandom random(seed);
    std::array<std::uint8_t, kMapHeaderSize> header;
    for (auto& byte : header) {
        // Only the low 8 bits of each draw are kept.
        byte = static_cast<std::uint8_t>(random.Next());
    }
    const MapKey key = DeriveMapKey(header);
    std::copy(map.begin(), map.end(), image.begin() + kMapHeaderSize);
    std::copy(header.begin(), header.end(), image.begin());
    const auto size = static_cast<std::uint32_t>(map.size());
    const std::uint32_t count = std::min(encodeLength, size);
    ApplyMapKey(image.subspan(kMapHeaderSize, map.size()), count, key);
    return count;
}

void BuildMapImage(UpdatePackage& package) {
    const std::uint32_t seed = GetTickCount();
    PackageHeader& header = package.header;
    const std::uint32_t size = header.mapSize;
    const std::span<const std::uint8_t> map(package.packageImage.data() + header.mapOffset, size);
    const std::span<std::uint8_t> image(package.mapImage.data(), package.mapImage.size());
    EncodeMapImage(image, map, header.mapEncodeLength, seed);
    // Lowered so that the header tells how many map bytes were actually XORed.
    if (header.mapEncodeLength > size) {
        header.mapEncodeLength = size;
    }
}

}  // namespace updater
