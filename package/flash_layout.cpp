/*
 * Turns the header's area fields into flash costs: the sectors to erase and pages to write for
 * each area, the sector recorded in the layout block, and the numbers behind the progress bar.
 * Addresses are turned into sector and page indexes relative to kFlashBase.
 */
#include "package/flash_layout.h"

namespace updater {

namespace {
std::uint32_t CeilDiv(std::uint64_t value, std::uint32_t divisor) {
    // Rounds up in 64 bits so value plus divisor cannot overflow: 4256 bytes gives 2 sectors of
    // 4096.
    return static_cast<std::uint32_t>((value + divisor - 1) / divisor);
}
}  // namespace

std::string_view AreaName(AreaId id) {
    switch (id) {
        case AreaId::Program:
            return "program";
        case AreaId::Sound:
            return "sound";
        case AreaId::Map:
            // Falls out of the switch so that every path, including a value outside the enum,
            // returns a name.
            break;
    }
    return "map";
}

AreaFlashPlan PlanArea(const PackageHeader& header, AreaId id) {
    const AreaFields area = header.area(id);
    AreaFlashPlan plan;
    plan.eraseFirstSector = SectorOf(area.address);
    plan.firstPage = PageOf(area.address);
    if (id == AreaId::Map) {
        // The map's erase covers its 256-byte header too. Its page count is size/256 plus one: a
        // 4000-byte map erases 2 sectors and writes 16 pages.
        plan.eraseSectorCount = CeilDiv(std::uint64_t{area.size} + kMapHeaderSize, kSectorSize);
        plan.pageCount = area.size / kPageSize + 1;
    } else {
        plan.eraseSectorCount = CeilDiv(area.size, kSectorSize);
        // Only whole pages are counted: a 1000-byte area erases 1 sector and writes 3 pages, 768
        // bytes.
        plan.pageCount = area.size / kPageSize;
    }
    return plan;
}

std::uint16_t LayoutSector(const PackageHeader& header, AreaId id) {
    const AreaFields area = header.area(id);
    if (!area.present()) {
        return kAbsentLayoutSector;
    }
    return static_cast<std::uint16_t>(SectorOf(area.address));
}

std::uint8_t ProgressBase(const PackageHeader& header) {
    const int others = (header.area(AreaId::Sound).present() ? 1 : 0) +
                       (header.area(AreaId::Map).present() ? 1 : 0);
    // Each present area besides the program lowers the base by 10.
    return static_cast<std::uint8_t>(30 - 10 * others);
}

std::int32_t ProgressPercent(std::uint8_t base, std::uint32_t ticks, std::uint32_t total) {
    if (total == 0) {
        return base;
    }
    const std::uint32_t span = 100u - base;
    // Integer division truncates: base 10, ticks 45, total 90 gives 10 + 90 * 45 / 90 = 55.
    return static_cast<std::int32_t>(base + span * ticks / total);
}

}  // namespace updater
