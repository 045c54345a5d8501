#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace updater {

inline constexpr std::uint32_t kPackageHeaderSize = 128;
inline constexpr std::uint32_t kAbsentAreaSize = 0xFFFFFFFF;

// The three areas in the order of `lengths` and `checksums`.
enum class AreaId : std::uint8_t { Program = 0, Sound = 1, Map = 2 };
inline constexpr std::array<AreaId, 3> kAllAreas = {AreaId::Program, AreaId::Sound, AreaId::Map};

using VersionTag = std::array<std::uint8_t, 4>;

// One area's fields of the header.
struct AreaFields {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    std::uint32_t address = 0;
    VersionTag version{};
    std::uint8_t check = 0;

    bool present() const { return size != kAbsentAreaSize; }
};

// The 128-byte header at the start of the package image. Parse and Serialize go field by
// field in little-endian order, whatever the host's byte order; the bytes the format does not
// interpret are kept so that a header round-trips unchanged.
struct PackageHeader {
    std::array<std::uint8_t, 12> reserved0{};
    std::uint32_t mapEncodeLength = 0;  // offset 12
    std::array<std::uint8_t, 16> reserved16{};
    std::uint32_t programOffset = 0;  // 32
    std::uint32_t programSize = 0;
    std::uint32_t programAddress = 0;
    VersionTag programVersion{};    // 44
    std::uint32_t soundOffset = 0;  // 48
    std::uint32_t soundSize = 0;
    std::uint32_t soundAddress = 0;
    VersionTag soundVersion{};    // 60
    std::uint32_t mapOffset = 0;  // 64
    std::uint32_t mapSize = 0;
    std::uint32_t mapAddress = 0;
    VersionTag mapVersion{};        // 76
    std::uint8_t programCheck = 0;  // 80
    std::uint8_t soundCheck = 0;
    std::uint8_t mapCheck = 0;
    std::array<std::uint8_t, 45> reserved83{};

    static PackageHeader Parse(std::span<const std::uint8_t, kPackageHeaderSize> bytes);
    void Serialize(std::span<std::uint8_t, kPackageHeaderSize> bytes) const;
    // A header whose 128 bytes are all `byte`.
    static PackageHeader Filled(std::uint8_t byte);

    AreaFields area(AreaId id) const;
    void setArea(AreaId id, const AreaFields& fields);

    bool operator==(const PackageHeader&) const = default;
};

}  // namespace updater
