#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "package/update_package.h"

namespace updater {

inline constexpr std::size_t kMapKeySize = 16;
using MapKey = std::array<std::uint8_t, kMapKeySize>;

// The 16-byte key that follows from the map image's 256-byte random header.
MapKey DeriveMapKey(std::span<const std::uint8_t, 256> header);

// XORs the first `count` bytes of `bytes` with the key, repeating it every 16 bytes. Applying
// it twice gives the bytes back.
void ApplyMapKey(std::span<std::uint8_t> bytes, std::uint32_t count, const MapKey& key);

// Writes the map image into `image` (at least 256 + map.size() bytes): 256 bytes drawn from the
// runtime generator seeded with `seed`, then the map bytes with the first
// min(encodeLength, map.size()) of them XORed with the derived key. Returns that count.
std::uint32_t EncodeMapImage(std::span<std::uint8_t> image, std::span<const std::uint8_t> map,
                             std::uint32_t encodeLength, std::uint32_t seed);

// Builds the map image of `package` into its mapImage, seeded with the current tick count,
// and lowers header.mapEncodeLength to mapSize when it is larger. The package
// must have a map area that lies inside the image and the buffer must be allocated.
void BuildMapImage(UpdatePackage& package);

}  // namespace updater
