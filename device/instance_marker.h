#pragma once

#include <memory>
#include <string>

namespace updater {

// The named marker whose existence tells other updaters that a device is held. It is never
// waited on; it vanishes when its holder releases it or dies.
class InstanceMarker {
  public:
    virtual ~InstanceMarker() = default;
};

enum class MarkerStatus {
    Created,        // this process now holds the marker
    AlreadyExists,  // another holder has it
    Failed,         // the system could not tell; the caller goes on as if it were created
};

struct MarkerAttempt {
    MarkerStatus status = MarkerStatus::Failed;
    std::unique_ptr<InstanceMarker> marker;  // set when created
};

// Creates markers by name, in the scope of one user session.
class InstanceMarkers {
  public:
    virtual ~InstanceMarkers() = default;
    virtual MarkerAttempt Create(const std::string& name) = 0;
};

// The marker name every updater uses.
inline constexpr const char* kInstanceMarkerName = "ORVO_UPDATER";

}  // namespace updater
