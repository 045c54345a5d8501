#pragma once

#include <string>
#include <vector>

#include "package/package_header.h"

namespace updater {

// Properties of an accepted package that make its update incomplete or fail on the device:
// a program or sound area under 256 bytes, a program or sound size that is not a multiple of
// 256, a map size that is not a multiple of 256, an area address that is not sector-aligned.
std::vector<std::string> PackageWarnings(const PackageHeader& header);

}  // namespace updater
