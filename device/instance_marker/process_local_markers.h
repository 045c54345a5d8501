#pragma once

#include <memory>
#include <string>

#include "device/instance_marker.h"

namespace updater {

// Markers held in this process only: the emulator mode and tests use them in place of the
// session's markers. Two updaters sharing one registry see each other as the session would.
class ProcessLocalMarkers final : public InstanceMarkers {
  public:
    ProcessLocalMarkers();

    MarkerAttempt Create(const std::string& name) override;

    // Holds `name` as another updater of the session would: Create reports AlreadyExists until
    // the returned marker is destroyed. nullptr when the name is already held.
    std::unique_ptr<InstanceMarker> HoldAsAnotherUpdater(const std::string& name);

    // While set, Create reports Failed, as when the system cannot tell.
    void SetFailing(bool failing);
    // While `why` is not empty, Create reports Unavailable with it, as when there is no private
    // place for markers.
    void SetUnavailable(std::string why);

    bool IsHeld(const std::string& name) const;

  private:
    struct Registry;
    class Marker;
    // Shared with the markers handed out, which may outlive this object.
    std::shared_ptr<Registry> registry_;
};

}  // namespace updater
