#pragma once

#include <sys/types.h>

#include <string>

#include "device/instance_marker.h"

namespace updater {

// Markers scoped to one user: a lock (flock) on a file named after the marker in a directory
// that only that user may enter, so no other user can take or block the name. The kernel
// drops the lock when its holder closes the file or dies, however it ends.
class SessionMarkers final : public InstanceMarkers {
  public:
    SessionMarkers();  // in the calling user's private runtime directory
    explicit SessionMarkers(std::string directory);

    MarkerAttempt Create(const std::string& name) override;

    const std::string& directory() const { return directory_; }

  private:
    std::string directory_;  // empty when there is none: every Create fails
};

// Whether `path` is a directory (not a link to one) owned by `user` that nobody else may
// write to or enter.
bool IsPrivateDirectory(const std::string& path, uid_t user);

// The calling user's private runtime directory: $XDG_RUNTIME_DIR or /run/user/UID when it is
// private, otherwise a private folder of this program's own in the system's temporary folder
// (made when missing). Empty when none is usable.
std::string PrivateRuntimeDirectory();

}  // namespace updater
