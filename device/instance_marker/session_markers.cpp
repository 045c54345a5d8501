#include "device/instance_marker/session_markers.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>

namespace updater {

namespace {

class SocketMarker final : public InstanceMarker {
  public:
    explicit SocketMarker(int fd) : fd_(fd) {}
    ~SocketMarker() override { close(fd_); }
    SocketMarker(const SocketMarker&) = delete;
    SocketMarker& operator=(const SocketMarker&) = delete;

  private:
    int fd_;
};

}  // namespace

SessionMarkers::SessionMarkers() : user_(getuid()) {}

SessionMarkers::SessionMarkers(uid_t user) : user_(user) {}

MarkerAttempt SessionMarkers::Create(const std::string& name) {
    // Abstract names start with a NUL byte and are as long as the address length says.
    const std::string abstractName = name + "." + std::to_string(user_);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (abstractName.size() + 1 > sizeof address.sun_path)
        return {MarkerStatus::Failed, nullptr};
    std::memcpy(address.sun_path + 1, abstractName.data(), abstractName.size());
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + abstractName.size());

    // Close-on-exec: a program this one starts must not keep the marker alive.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {MarkerStatus::Failed, nullptr};
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        const int error = errno;
        close(fd);
        return {error == EADDRINUSE ? MarkerStatus::AlreadyExists : MarkerStatus::Failed, nullptr};
    }
    return {MarkerStatus::Created, std::make_unique<SocketMarker>(fd)};
}

}  // namespace updater
