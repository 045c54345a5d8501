/*
 * Finds a directory that only the calling user may write to or enter, and takes named markers
 * there as exclusive, non-blocking flock locks on NAME.lock files. FindPrivateRuntimeDirectory
 * tries the candidate places in order and yields either a path or a reason. SessionMarkers keeps
 * that result, and Create reports Unavailable with the reason when the path is empty. A created
 * marker is a LockFileMarker owning the open descriptor: closing it in the destructor drops the
 * lock, while the file itself stays in the directory.
 */
#include "device/instance_marker/session_markers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace updater {

namespace {

class LockFileMarker final : public InstanceMarker {
  public:
    explicit LockFileMarker(int fd) : fd_(fd) {}
    ~LockFileMarker() override { close(fd_); }
    LockFileMarker(const LockFileMarker&) = delete;
    LockFileMarker& operator=(const LockFileMarker&) = delete;

  private:
    int fd_;
};

bool IsUsable(const std::string& candidate, uid_t user) {
    // A candidate must start with '/', so an empty or relative $XDG_RUNTIME_DIR is refused rather
    // than resolved against the working directory.
    return !candidate.empty() && candidate.front() == '/' && IsPrivateDirectory(candidate, user);
}

// The user's folders of an unpredictable name in `temp` that are private, in name order.
std::vector<std::string> PrivateFoldersNamed(const std::string& temp, const std::string& prefix,
                                             uid_t user) {
    std::vector<std::string> found;
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(temp.c_str()), closedir);
    if (!folder)
        return found;
    while (const dirent* entry = readdir(folder.get())) {
        const std::string name = entry->d_name;
        const std::string path = temp + "/" + name;
        // The length check admits only the prefix, a dot and six characters, the shape mkdtemp
        // gives to prefix.XXXXXX. With user 1000 the prefix is device-updater-1000 (19
        // characters), so a matching name is 26 long.
        if (name.size() == prefix.size() + 7 && name.starts_with(prefix + ".") &&
            IsPrivateDirectory(path, user)) {
            found.push_back(path);
        }
    }
    // readdir gives no set order, so sorting makes every updater of the user pick the same folder
    // when several qualify.
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

bool IsPrivateDirectory(const std::string& path, uid_t user) {
    struct stat info;
    // lstat rather than stat, so a symbolic link to a private directory does not count as a
    // directory here. Any group or other write or search bit rejects the path.
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == user &&
           (info.st_mode & (S_IWGRP | S_IWOTH | S_IXGRP | S_IXOTH)) == 0;
}

RuntimePlaces SystemRuntimePlaces() {
    RuntimePlaces places;
    places.user = getuid();
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    places.xdgRuntimeDir = xdg != nullptr ? xdg : "";
    places.perUser = "/run/user/" + std::to_string(places.user);
    const char* temp = std::getenv("TMPDIR");
    // A relative or empty $TMPDIR falls back to /tmp.
    places.temp = temp != nullptr && *temp == '/' ? temp : "/tmp";
    return places;
}

RuntimeDirectory FindPrivateRuntimeDirectory(const RuntimePlaces& places) {
    for (const std::string* candidate : {&places.xdgRuntimeDir, &places.perUser}) {
        if (IsUsable(*candidate, places.user))
            return {*candidate, {}};
    }
    const std::string prefix = "device-updater-" + std::to_string(places.user);
    const std::string own = places.temp + "/" + prefix;
    // A folder that someone else made under this name is never used: it is not private.
    mkdir(own.c_str(), 0700);
    if (IsUsable(own, places.user))
        return {own, {}};
    // Anyone may take a predictable name first; a name made by mkdtemp cannot be foreseen, and
    // only this user can own a private folder, so any such one of the user's is theirs.
    auto found = PrivateFoldersNamed(places.temp, prefix, places.user);
    if (found.empty()) {
        // mkdtemp fills in the six X's in place and makes the folder with mode 0700. The folder
        // list is then read again rather than the new path being used, so the same
        // first-in-name-order rule picks the folder.
        std::string pattern = own + ".XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr)
            found = PrivateFoldersNamed(places.temp, prefix, places.user);
    }
    if (!found.empty())
        return {found.front(), {}};
    return {{},
            "no private folder for the updaters' markers: $XDG_RUNTIME_DIR and " + places.perUser +
                " are not usable, " + own +
                " is not private, and no folder of an unpredictable name could be made in " +
                places.temp};
}

SessionMarkers::SessionMarkers() : directory_(FindPrivateRuntimeDirectory(SystemRuntimePlaces())) {}

SessionMarkers::SessionMarkers(std::string directory) : directory_{std::move(directory), {}} {
    // Create later reports this reason with Unavailable, so an empty path passed here behaves like
    // a failed search.
    if (directory_.path.empty())
        directory_.problem = "no folder for the updaters' markers";
}

SessionMarkers::SessionMarkers(RuntimeDirectory directory) : directory_(std::move(directory)) {}

MarkerAttempt SessionMarkers::Create(const std::string& name) {
    // A slash would put the lock file outside the directory, so such names, and the empty name,
    // are Failed before the directory is even looked at.
    if (name.empty() || name.find('/') != std::string::npos)
        return {MarkerStatus::Failed, nullptr, {}};
    if (directory_.path.empty())
        return {MarkerStatus::Unavailable, nullptr, directory_.problem};
    const std::string path = directory_.path + "/" + name + ".lock";
    // Close-on-exec: a program this one starts must not keep the marker alive.
    int fd = -1;
    do {
        // O_NOFOLLOW refuses a symbolic link placed at the marker's path. O_CREAT without O_EXCL
        // reuses a file left by an earlier holder, because the lock, not whether the file exists,
        // is the marker.
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return {MarkerStatus::Unavailable, nullptr,
                "the marker " + path + " cannot be made: " + std::strerror(errno)};
    }
    int locked = -1;
    do {
        // LOCK_NB makes a conflicting lock return EWOULDBLOCK at once instead of waiting. flock
        // locks belong to the open file description, so a second Create of the same name in this
        // process also meets the first one's lock.
        locked = flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        // errno is saved before close, which may overwrite it.
        const int error = errno;
        close(fd);
        if (error == EWOULDBLOCK)
            return {MarkerStatus::AlreadyExists, nullptr, {}};
        return {MarkerStatus::Unavailable, nullptr,
                "the marker " + path + " cannot be locked: " + std::strerror(error)};
    }
    return {MarkerStatus::Created, std::make_unique<LockFileMarker>(fd), {}};
}

}  // namespace updater
