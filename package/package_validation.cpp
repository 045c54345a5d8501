/*
 * Decides whether a loaded package may be flashed by running its tests in a fixed order: the file
 * length, then the header fields, the areas' bounds inside the image, the flash-record lengths and
 * checksums, the check-byte pass, the flash bounds, sector overlap between areas, and page
 * placement. ValidatePackageForFlash fills one PackageValidation as it goes and returns a copy at
 * the first refusal, so fields reached before it hold computed values and the rest keep their
 * defaults. EarlyPackageRefusal reuses only the length and header helpers. Sector spans come from
 * PlanArea.
 */
#include "package/package_validation.h"

#include <fmt/format.h>

#include <span>

#include "app/block_checksum.h"
#include "app/little_endian.h"
#include "package/check_bytes.h"
#include "package/flash_layout.h"
#include "package/package_messages.h"

namespace updater {

namespace {

// Both tables are indexed through Index(id), so AreaId's values must be 0, 1 and 2 in program,
// sound, map order.
constexpr const char* kSizeMessages[3] = {msg::kProgramParameterFailed, msg::kSoundParameterFailed,
                                          msg::kMapParameterFailed};
constexpr const char* kOutsideImageMessages[3] = {msg::kProgramOutsideImage,
                                                  msg::kSoundOutsideImage, msg::kMapOutsideImage};

std::size_t Index(AreaId id) {
    return static_cast<std::size_t>(id);
}

// Compares all three addresses whether or not the area is present, so an absent area's address
// must still fit the strict order.
bool AddressesInOrder(const PackageHeader& h) {
    return h.programAddress >= kAreaWindowStart && h.programAddress < h.soundAddress &&
           h.soundAddress < h.mapAddress && h.mapAddress < kFlashEnd;
}

// Flash offsets [first, last) of the sectors an area erases or writes into.
struct SectorSpan {
    std::uint64_t first = 0;
    std::uint64_t end = 0;
    bool empty() const { return end <= first; }
};

// The span starts at the erase's first sector and ends at whichever is later: the erase's end or
// the sector just past the last written byte. For example, with 256-byte pages, firstPage 16 and
// pageCount 16 give a last byte of 32 * 256 - 1 = 8191, and the write ends at 8191 / kSectorSize +
// 1.
SectorSpan TouchedSectors(const PackageHeader& header, AreaId id) {
    const AreaFlashPlan plan = PlanArea(header, id);
    // The sums are taken in 64 bits so a large sector or page count cannot wrap.
    const std::uint64_t eraseEnd = std::uint64_t{plan.eraseFirstSector} + plan.eraseSectorCount;
    std::uint64_t writeEnd = plan.eraseFirstSector;
    // An area with no pages leaves writeEnd at the first sector, so only the erase range counts.
    if (plan.pageCount != 0) {
        const std::uint64_t lastByte =
            (std::uint64_t{plan.firstPage} + plan.pageCount) * kPageSize - 1;
        writeEnd = lastByte / kSectorSize + 1;
    }
    return {plan.eraseFirstSector, std::max(eraseEnd, writeEnd)};
}

// The tests run in order: too large, then a header with no payload, then a payload that is not
// whole pages. With 256-byte pages, a payload of 300 bytes leaves 44 and is refused as not
// aligned.
std::optional<std::string> PackageSizeRefusal(std::uint32_t length) {
    if (length > kMaxFileSize)
        return msg::kFileBeyondFlash;
    if (length <= kPackageHeaderSize)
        return msg::kFileTooSmall;
    // Length is above the header size here, so the subtraction cannot wrap.
    if ((length - kPackageHeaderSize) % kPageSize != 0)
        return msg::kFileNotAligned;
    return std::nullopt;
}

// Oversized areas are reported ahead of address faults, and program presence is tested last.
std::optional<std::string> HeaderRefusal(const PackageHeader& h) {
    for (AreaId id : kAllAreas) {
        const AreaFields area = h.area(id);
        if (area.present() && area.size > kMaxFileSize)
            return kSizeMessages[Index(id)];
    }
    if (!AddressesInOrder(h))
        return msg::kAddressFailed;
    if (!h.area(AreaId::Program).present())
        return msg::kProgramMissing;
    return std::nullopt;
}

// Areas that the device would take without an error, yet not hold as the package says: a
// program or sound area too short for one page write, or an area whose address is not on a
// page boundary (its data would land on the page below, while the records name the address).
std::optional<std::string> PlacementRefusal(const PackageHeader& h) {
    // HeaderRefusal has already required the program, so programSize is a real size here.
    if (h.programSize < kPageSize)
        return msg::kProgramUnderOnePage;
    if (h.area(AreaId::Sound).present() && h.soundSize < kPageSize)
        return msg::kSoundUnderOnePage;
    for (AreaId id : kAllAreas) {
        const AreaFields area = h.area(id);
        if (area.present() && area.address % kPageSize != 0)
            return fmt::format(fmt::runtime(msg::kAddressNotOnPageFormat), AreaName(id));
    }
    return std::nullopt;
}

}  // namespace

// Adds whole little-endian 32-bit words, ignoring any 1 to 3 trailing bytes, and returns the
// negated sum, so the words plus the result total zero mod 2^32. For example, words 1 and 2 give
// 0xFFFFFFFD.
std::uint32_t ProgramChecksum(const std::uint8_t* area, std::uint32_t size) {
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < size / 4; ++i) {
        sum += LoadLe32(area + 4 * i);
    }
    return 0u - sum;
}

// A length of 300 reads two 256-byte blocks (512 bytes). A length of 0 gives 0.
std::uint32_t BlockChecksumSum(const std::uint8_t* data, std::uint64_t length) {
    // A last partial block is taken whole: the buffers' spare bytes lie behind it.
    std::uint32_t sum = 0;
    for (std::uint64_t offset = 0; offset < length; offset += kPageSize) {
        sum += BlockChecksum(data + offset, kPageSize);
    }
    return sum;
}

std::optional<std::string> EarlyPackageRefusal(const std::uint8_t* image, std::uint32_t length) {
    if (auto refusal = PackageSizeRefusal(length))
        return refusal;
    // The header span is only built after the size test has proven the image longer than the
    // header.
    return HeaderRefusal(PackageHeader::Parse(
        std::span<const std::uint8_t, kPackageHeaderSize>(image, kPackageHeaderSize)));
}

PackageValidation ValidatePackageForFlash(const UpdatePackage& package) {
    PackageValidation result;
    // Records the message and returns the result as filled so far.
    auto refuse = [&](const std::string& text) {
        result.refusal = text;
        return result;
    };
    AreaValues& lengths = result.lengths;
    AreaValues& checksums = result.checksums;

    const std::uint32_t length = package.packageLength;
    const std::uint8_t* image = package.packageImage.data();
    if (const auto refusal = PackageSizeRefusal(length))
        return refuse(*refusal);

    // Counts whole kilobytes of payload, rounded down; this is raised once the map passes its
    // check byte.
    const std::uint32_t kilobytes = (length - kPackageHeaderSize) / 1024;
    result.progressTotal = kilobytes;
    result.header = PackageHeader::Parse(
        std::span<const std::uint8_t, kPackageHeaderSize>(image, kPackageHeaderSize));
    const PackageHeader& h = result.header;

    if (h.area(AreaId::Program).present()) {
        // Set before the header tests, so a package refused there still carries the estimate.
        result.remainingMs = InitialRemainingMs(kilobytes);
    }
    if (const auto refusal = HeaderRefusal(h))
        return refuse(*refusal);

    // Lengths and checksums: every area they read must lie inside the image.
    for (AreaId id : kAllAreas) {
        const AreaFields area = h.area(id);
        // Summed in 64 bits so offset plus size cannot wrap back below length.
        if (area.present() && std::uint64_t{area.offset} + area.size > length) {
            return refuse(kOutsideImageMessages[Index(id)]);
        }
    }
    const bool soundPresent = h.area(AreaId::Sound).present();
    // The map counts only when the header names it and the package holds a map image. Its record
    // length and checksum cover that image with its kMapHeaderSize header, not the package's map
    // area.
    const bool mapPresent = h.area(AreaId::Map).present() && package.mapImage;
    lengths[0] = h.programSize;
    checksums[0] = ProgramChecksum(image + h.programOffset, h.programSize);
    lengths[1] = h.soundSize;
    checksums[1] =
        soundPresent ? BlockChecksumSum(image + h.soundOffset, h.soundSize) : kAbsentAreaSize;
    lengths[2] = mapPresent ? h.mapSize + kMapHeaderSize : kAbsentAreaSize;
    checksums[2] = mapPresent ? BlockChecksumSum(package.mapImage.data(),
                                                 std::uint64_t{h.mapSize} + kMapHeaderSize)
                              : kAbsentAreaSize;
    result.areasComputed = true;

    // Check bytes, compared area by area as the pass goes.
    CheckBytePass pass(image, length, h.programOffset);
    for (AreaId id : kAllAreas) {
        const AreaFields area = h.area(id);
        if (!area.present())
            continue;
        // Take yields nullopt when the blocks would end past the image, and then the position does
        // not advance.
        const auto check = pass.Take(area.size);
        // Recorded before the refusal tests, so a refused package reports where the pass stopped.
        result.cursor = static_cast<std::uint32_t>(pass.position());
        if (!check)
            return refuse(msg::kCheckBlocksOutsideImage);
        result.checkBytes[Index(id)] = *check;
        if (*check != area.check)
            return refuse(msg::kCheckDataFailed);
        if (id == AreaId::Map) {
            result.progressTotal = (length - kPackageHeaderSize + kMapHeaderSize) / 1024;
        }
    }

    // Writes that would leave the flash or destroy an area written before.
    if (std::uint64_t{h.programAddress} + h.programSize > kFlashEnd) {
        return refuse(msg::kProgramPastFlash);
    }
    if (soundPresent && std::uint64_t{h.soundAddress} + h.soundSize > kFlashEnd) {
        return refuse(msg::kSoundPastFlash);
    }
    // Each pair is tested once as half-open sector ranges. For example, [4,6) and [5,8) overlap
    // because 4 < 8 and 5 < 6, while [4,6) and [6,8) do not.
    for (std::size_t a = 0; a < kAllAreas.size(); ++a) {
        for (std::size_t b = a + 1; b < kAllAreas.size(); ++b) {
            if (!h.area(kAllAreas[a]).present() || !h.area(kAllAreas[b]).present())
                continue;
            const SectorSpan first = TouchedSectors(h, kAllAreas[a]);
            const SectorSpan second = TouchedSectors(h, kAllAreas[b]);
            if (!first.empty() && !second.empty() && first.first < second.end &&
                second.first < first.end) {
                return refuse(fmt::format(fmt::runtime(msg::kAreasOverlapFormat),
                                          AreaName(kAllAreas[a]), AreaName(kAllAreas[b])));
            }
        }
    }
    // Placement is tested last, so every earlier refusal takes precedence.
    if (const auto refusal = PlacementRefusal(h))
        return refuse(*refusal);
    result.accepted = true;
    return result;
}

}  // namespace updater
