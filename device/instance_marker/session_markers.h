#pragma once

#include <sys/types.h>

#include <string>

#include "device/instance_marker.h"

namespace updater {

// Markers scoped to one user, like session-local named objects: an abstract unix socket
// bound to the marker's name and the user id. The kernel frees the name when the socket is
// closed, so a marker vanishes with its holder however that holder ends.
class SessionMarkers final : public InstanceMarkers {
  public:
    SessionMarkers();  // the calling user
    explicit SessionMarkers(uid_t user);

    MarkerAttempt Create(const std::string& name) override;

  private:
    uid_t user_;
};

}  // namespace updater
