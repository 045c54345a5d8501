#pragma once

#include <string>
#include <vector>

#include "package/package_header.h"

namespace updater {

// Properties of an accepted package that leave its update incomplete on the device: an area
// size that is not a multiple of 256 (whole pages are written, so its tail is not), and an
// area whose page writes reach past the sectors it erases.
std::vector<std::string> PackageWarnings(const PackageHeader& header);

}  // namespace updater
