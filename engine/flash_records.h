#pragma once

#include <array>
#include <cstdint>

#include "app/runtime_random.h"
#include "package/package_header.h"
#include "package/package_validation.h"

namespace updater {

inline constexpr std::uint32_t kCheckCodeSector = 10;
inline constexpr std::uint32_t kCheckCodePage = 160;
inline constexpr std::uint32_t kFileRecordSector = 8;
inline constexpr std::uint32_t kFileRecordPage = 128;
// The first word of the file record.
inline constexpr std::uint32_t kFileRecordMagic = 0x86017618;
// The records are built in a buffer of this size; one 256-byte page of it is written.
inline constexpr std::size_t kRecordBufferSize = 1024;

using RecordBuffer = std::array<std::uint8_t, kRecordBufferSize>;

// The check-code record: the sound and map lengths and checksums, masked with random words
// R2 and R3, followed by the twelve words R0..R11. `random` must be seeded by the caller.
RecordBuffer BuildCheckCodeRecord(const AreaValues& lengths, const AreaValues& checksums,
                                  RuntimeRandom& random);

// The file record: fixed words, the program's size and checksum, the sound and map addresses
// masked with the random words Q0..Q5 that follow them, then 48 more random words.
RecordBuffer BuildFileRecord(const AreaValues& lengths, const AreaValues& checksums,
                             const PackageHeader& header, RuntimeRandom& random);

}  // namespace updater
