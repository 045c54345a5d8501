#include "package/package_warnings.h"

#include <fmt/format.h>

#include "package/flash_layout.h"

namespace updater {

namespace {

// Whether a page write of the area lands in a sector that its erase does not cover: there the
// flash still holds old data, and a page write can only clear bits.
bool WritesPastItsErase(const AreaFlashPlan& plan) {
    if (plan.pageCount == 0)
        return false;
    const std::uint64_t lastByte = (std::uint64_t{plan.firstPage} + plan.pageCount) * kPageSize - 1;
    return lastByte / kSectorSize >= std::uint64_t{plan.eraseFirstSector} + plan.eraseSectorCount;
}

}  // namespace

std::vector<std::string> PackageWarnings(const PackageHeader& header) {
    std::vector<std::string> warnings;
    for (AreaId id : kAllAreas) {
        const AreaFields area = header.area(id);
        if (!area.present())
            continue;
        const std::string_view name = AreaName(id);
        if (area.size % kPageSize != 0) {
            warnings.push_back(fmt::format(
                "the {} size {} is not a multiple of 256: its last {} bytes are not written", name,
                area.size, area.size % kPageSize));
        }
        if (WritesPastItsErase(PlanArea(header, id))) {
            warnings.push_back(
                fmt::format("the {} area at 0x{:08X} writes pages beyond the sectors it erases: "
                            "its last sector is not erased",
                            name, area.address));
        }
    }
    return warnings;
}

}  // namespace updater
