/*
 * Keeps an 8 MiB NOR flash as a table of sector pointers: a sector gets memory on its first
 * program and gives it back on erase, and held_ counts the sectors that have memory. Program and
 * Read both walk their byte range one sector at a time, so a range that crosses a sector boundary
 * is split there. Read gives 0xFF for a sector without memory, so such a sector reads the same as
 * an erased one. Image builds the whole flash through Read.
 */
#include "emulator/sparse_flash.h"

#include <algorithm>
#include <cassert>

namespace updater::emu {

SparseFlash::SparseFlash() : sectors_(kSectorCount) {}

void SparseFlash::Program(std::uint32_t offset, std::span<const std::uint8_t> data) {
    assert(std::uint64_t{offset} + data.size() <= kSize);
    while (!data.empty()) {
        const std::uint32_t sector = offset / kSectorSize;
        const std::uint32_t within = offset % kSectorSize;
        // count stops at the end of the sector. For example, offset 4090 with 10 bytes gives 6
        // bytes in this sector and 4 in the next.
        const std::size_t count = std::min<std::size_t>(data.size(), kSectorSize - within);
        std::unique_ptr<Sector>& memory = sectors_[sector];
        if (!memory) {
            memory = std::make_unique<Sector>();
            // A new sector starts erased, so the AND below leaves exactly the programmed bytes and
            // 0xFF everywhere else.
            memory->fill(0xFF);
            ++held_;
        }
        auto target = memory->begin() + within;
        std::transform(
            data.begin(), data.begin() + static_cast<std::ptrdiff_t>(count), target, target,
            [](std::uint8_t in, std::uint8_t old) { return static_cast<std::uint8_t>(in & old); });
        data = data.subspan(count);
        offset += static_cast<std::uint32_t>(count);
    }
}

void SparseFlash::EraseSector(std::uint32_t sector) {
    if (sectors_[sector]) {
        sectors_[sector].reset();
        --held_;
    }
}

void SparseFlash::Read(std::uint32_t offset, std::span<std::uint8_t> out) const {
    assert(std::uint64_t{offset} + out.size() <= kSize);
    while (!out.empty()) {
        const std::uint32_t sector = offset / kSectorSize;
        const std::uint32_t within = offset % kSectorSize;
        const std::size_t count = std::min<std::size_t>(out.size(), kSectorSize - within);
        if (const auto& memory = sectors_[sector]) {
            std::copy_n(memory->begin() + within, count, out.begin());
        } else {
            std::fill_n(out.begin(), count, std::uint8_t{0xFF});
        }
        out = out.subspan(count);
        offset += static_cast<std::uint32_t>(count);
    }
}

std::vector<std::uint8_t> SparseFlash::Image() const {
    std::vector<std::uint8_t> image(kSize);
    Read(0, image);
    return image;
}

}  // namespace updater::emu
