#pragma once

#include <memory>

#include "app/window_services.h"
#include "device/instance_marker.h"

namespace updater::cli {

// The updaters' marker, taken for a whole run that writes every device at once. The ports' own
// markers keep off the updaters that know them; an updater that knows only the updaters' marker
// must find it held as long as any device of the run may be written.
struct UpdatersMarker {
    bool mayRun = false;                     // false: the run must not start; why has been said
    std::unique_ptr<InstanceMarker> marker;  // null when the system could not tell
};

// Takes the marker; when another updater holds it, or no marker can be made where the others
// look for one, says so (on `services`, as the single run would) and the run must not start.
UpdatersMarker TakeUpdatersMarker(InstanceMarkers& markers, WindowServices& services);

}  // namespace updater::cli
