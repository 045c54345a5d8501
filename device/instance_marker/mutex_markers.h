#pragma once

#include <string>

#include "device/instance_marker.h"

namespace updater {

// Markers as named mutexes of the Windows session: a name without a namespace prefix lives in
// the session's own namespace. The mutex is never waited on; it exists while any handle to it is
// open, so it vanishes when its holder closes it or ends.
class MutexMarkers final : public InstanceMarkers {
  public:
    MarkerAttempt Create(const std::string& name) override;
};

}  // namespace updater
