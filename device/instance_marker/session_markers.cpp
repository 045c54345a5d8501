#include "device/instance_marker/session_markers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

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

std::string UsableDirectory(const char* candidate, uid_t user) {
    if (candidate == nullptr || *candidate != '/' || !IsPrivateDirectory(candidate, user))
        return {};
    return candidate;
}

}  // namespace

bool IsPrivateDirectory(const std::string& path, uid_t user) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == user &&
           (info.st_mode & (S_IWGRP | S_IWOTH | S_IXGRP | S_IXOTH)) == 0;
}

std::string PrivateRuntimeDirectory() {
    const uid_t user = getuid();
    if (auto directory = UsableDirectory(std::getenv("XDG_RUNTIME_DIR"), user); !directory.empty())
        return directory;
    const std::string perUser = "/run/user/" + std::to_string(user);
    if (IsPrivateDirectory(perUser, user))
        return perUser;
    // A folder that someone else made under this name is never used: it is not private.
    const char* temp = std::getenv("TMPDIR");
    std::string base = temp != nullptr && *temp == '/' ? temp : "/tmp";
    const std::string own = base + "/device-updater-" + std::to_string(user);
    mkdir(own.c_str(), 0700);
    return IsPrivateDirectory(own, user) ? own : std::string();
}

SessionMarkers::SessionMarkers() : directory_(PrivateRuntimeDirectory()) {}

SessionMarkers::SessionMarkers(std::string directory) : directory_(std::move(directory)) {}

MarkerAttempt SessionMarkers::Create(const std::string& name) {
    if (directory_.empty() || name.empty() || name.find('/') != std::string::npos)
        return {MarkerStatus::Failed, nullptr};
    const std::string path = directory_ + "/" + name + ".lock";
    // Close-on-exec: a program this one starts must not keep the marker alive.
    int fd = -1;
    do {
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return {MarkerStatus::Failed, nullptr};
    int locked = -1;
    do {
        locked = flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        close(fd);
        return {error == EWOULDBLOCK ? MarkerStatus::AlreadyExists : MarkerStatus::Failed, nullptr};
    }
    return {MarkerStatus::Created, std::make_unique<LockFileMarker>(fd)};
}

}  // namespace updater
