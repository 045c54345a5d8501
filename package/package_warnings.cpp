#include "package/package_warnings.h"

#include <fmt/format.h>

#include "package/flash_layout.h"

namespace updater {

std::vector<std::string> PackageWarnings(const PackageHeader& header) {
    std::vector<std::string> warnings;
    for (AreaId id : kAllAreas) {
        const AreaFields area = header.area(id);
        if (!area.present())
            continue;
        const std::string_view name = AreaName(id);
        if (id != AreaId::Map && area.size < kPageSize) {
            warnings.push_back(
                fmt::format("the {} area is {} bytes, under one 256-byte page: its write will fail",
                            name, area.size));
        } else if (area.size % kPageSize != 0) {
            warnings.push_back(
                id == AreaId::Map
                    ? fmt::format("the map size {} is not a multiple of 256", area.size)
                    : fmt::format("the {} size {} is not a multiple of 256: its last {} bytes are "
                                  "not written",
                                  name, area.size, area.size % kPageSize));
        }
        if (area.address % kSectorSize != 0) {
            warnings.push_back(fmt::format(
                "the {} address 0x{:08X} is not sector-aligned: its last sector is not erased",
                name, area.address));
        }
    }
    return warnings;
}

}  // namespace updater
