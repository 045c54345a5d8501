#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace updater::emu {

// NOR flash of `Size` bytes in sectors of `SectorSize`, erased to 0xFF, whose memory is taken
// only for the sectors written since their last erase: a device that nobody writes costs a
// table of pointers, and one that takes a package costs about the package's size. Every read
// sees 0xFF where nothing was written.
class SparseFlash {
  public:
    static constexpr std::uint32_t kSize = 8u << 20;
    static constexpr std::uint32_t kSectorSize = 4096;
    static constexpr std::uint32_t kSectorCount = kSize / kSectorSize;

    SparseFlash();

    // Programs `data` at `offset`: bits only go from 1 to 0, as on NOR flash. The bytes must lie
    // in the flash; they may span sectors.
    void Program(std::uint32_t offset, std::span<const std::uint8_t> data);
    // Sets every byte of the sector to 0xFF and gives its memory back.
    void EraseSector(std::uint32_t sector);

    // Copies `out.size()` bytes from `offset` (which must lie in the flash) to `out`.
    void Read(std::uint32_t offset, std::span<std::uint8_t> out) const;
    // The whole flash, 0xFF where nothing was written.
    std::vector<std::uint8_t> Image() const;

    // Whether the sector has memory of its own (was written since its last erase).
    bool holds(std::uint32_t sector) const { return sectors_[sector] != nullptr; }
    // How many sectors have memory of their own.
    std::uint32_t heldSectors() const { return held_; }

  private:
    using Sector = std::array<std::uint8_t, kSectorSize>;
    std::vector<std::unique_ptr<Sector>> sectors_;
    std::uint32_t held_ = 0;
};

}  // namespace updater::emu
