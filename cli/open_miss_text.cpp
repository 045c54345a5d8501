/*
 * Turns the reason the link's last open kept no device into a short phrase for a port's line; for
 * an unprotected device it adds the refusal text, and otherwise it returns the caller's
 * `noDevice`.
 */
#include "cli/open_miss_text.h"

namespace updater::cli {

std::string OpenMissText(const HidLink& link, const std::string& noDevice) {
    switch (link.LastOpenMiss()) {
        case OpenMiss::HeldByAnotherUpdater:
            return "held by another updater";
        case OpenMiss::Unprotected:
            return "left alone: nothing would keep another updater off it (" +
                   link.OpenRefusal().value_or("no marker") + ")";
        case OpenMiss::None:
        case OpenMiss::NoDevice:
            break;
    }
    return noDevice;
}

}  // namespace updater::cli
