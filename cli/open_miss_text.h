#pragma once

#include <string>

#include "device/hid_link.h"

namespace updater::cli {

// Why the last Open of `link` kept no device, in a few words for a port's line: "held by another
// updater", "left alone: ..." when no marker could be made, and `noDevice` when none was there.
std::string OpenMissText(const HidLink& link, const std::string& noDevice);

}  // namespace updater::cli
