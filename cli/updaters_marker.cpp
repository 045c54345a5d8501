/*
 * Takes the updaters' marker for a whole run and turns the attempt's status into whether the run
 * may start; a marker another updater holds, or one that cannot be made, stops it, while a failed
 * attempt does not.
 */
#include "cli/updaters_marker.h"

#include "cli/console_text.h"
#include "engine/no_device_message.h"

namespace updater::cli {

UpdatersMarker TakeUpdatersMarker(InstanceMarkers& markers, WindowServices& services) {
    MarkerAttempt attempt = markers.Create(kInstanceMarkerName);
    switch (attempt.status) {
        case MarkerStatus::Created:
        case MarkerStatus::Failed:  // as a single run's Open goes on
            return {true, std::move(attempt.marker)};
        case MarkerStatus::AlreadyExists:
            SayFlash("another updater is updating a device; no device was touched");
            return {};
        case MarkerStatus::Unavailable:
            services.ShowMessage(UnprotectedDeviceMessage(attempt.why));
            return {};
    }
    // Any other status value: the run does not start.
    return {};
}

}  // namespace updater::cli
