#pragma once

#include <sys/types.h>

#include <string>

#include "device/instance_marker.h"

namespace updater {

// Where the calling user's private runtime directory may be, in the order they are tried.
struct RuntimePlaces {
    std::string xdgRuntimeDir;  // $XDG_RUNTIME_DIR; empty when unset
    std::string perUser;        // /run/user/UID
    std::string temp;           // $TMPDIR when it is an absolute path, else /tmp
    uid_t user = 0;
};

// The places of the calling user, from the environment.
RuntimePlaces SystemRuntimePlaces();

// A private runtime directory, or why none could be had.
struct RuntimeDirectory {
    std::string path;     // empty when there is none
    std::string problem;  // when there is none: why, for the user
};

// The first of these that is private (see IsPrivateDirectory): $XDG_RUNTIME_DIR;
// /run/user/UID; TEMP/device-updater-UID, made when missing; else, when someone else took that
// name or it cannot be made private, a folder of an unpredictable name TEMP/device-updater-UID.*
// of this user's: the first that is private in name order, made with mkdtemp when there is none,
// so that the user's updaters find one another's markers there too. Never a folder that another
// user could have made or can enter.
RuntimeDirectory FindPrivateRuntimeDirectory(const RuntimePlaces& places);

// Markers scoped to one user: a lock (flock) on a file named after the marker in a directory
// that only that user may enter, so no other user can take or block the name. The kernel
// drops the lock when its holder closes the file or dies, however it ends. Without such a
// directory every Create reports Unavailable, with the reason: an updater then keeps off the
// device rather than write it unprotected.
class SessionMarkers final : public InstanceMarkers {
  public:
    SessionMarkers();  // in the calling user's private runtime directory
    explicit SessionMarkers(std::string directory);
    explicit SessionMarkers(RuntimeDirectory directory);

    MarkerAttempt Create(const std::string& name) override;

    const std::string& directory() const { return directory_.path; }

  private:
    RuntimeDirectory directory_;
};

// Whether `path` is a directory (not a link to one) owned by `user` that nobody else may
// write to or enter.
bool IsPrivateDirectory(const std::string& path, uid_t user);

}  // namespace updater
