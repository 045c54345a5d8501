#pragma once

#include <memory>
#include <string>
#include <string_view>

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
    // No marker can be made where other updaters look for it (no private folder to keep it in,
    // or the file cannot be made there): the caller keeps off the device, since nothing would
    // keep another updater off it.
    Unavailable,
};

struct MarkerAttempt {
    MarkerStatus status = MarkerStatus::Failed;
    std::unique_ptr<InstanceMarker> marker;  // set when created
    std::string why;                         // with Unavailable: what is missing, for the user
};

// Creates markers by name, in the scope of one user session.
class InstanceMarkers {
  public:
    virtual ~InstanceMarkers() = default;
    virtual MarkerAttempt Create(const std::string& name) = 0;
};

// The marker name every updater uses.
inline constexpr const char* kInstanceMarkerName = "ORVO_UPDATER";

// A port path as a name that is safe for a file or a named object: every character outside
// [A-Za-z0-9._-] becomes '_', and a leading '.' too (no "." or "..").
inline std::string PortFileName(std::string_view port) {
    std::string name;
    for (const char c : port) {
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        name += kept ? c : '_';
    }
    if (name.empty() || name[0] == '.')
        name.insert(name.begin(), '_');
    return name;
}

// The marker of one USB port, held by whoever writes the device on that port: the name above
// with ".port." and the port path behind it, every character outside [A-Za-z0-9._-] made '_',
// so that it is a valid file name and a valid name of a Windows mutex.
inline std::string PortMarkerName(std::string_view port) {
    return std::string(kInstanceMarkerName) + ".port." + PortFileName(port);
}

}  // namespace updater
