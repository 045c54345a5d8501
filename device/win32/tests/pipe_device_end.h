#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device/hid_backend.h"

namespace updater::testing {

// The far end of a connection for the Windows backend's transfer tests: a named pipe in message
// mode, one message per report, whose near end is opened as the backend opens an interface
// (overlapped, read and write).
class PipeDeviceEnd {
  public:
    PipeDeviceEnd();
    ~PipeDeviceEnd();
    PipeDeviceEnd(const PipeDeviceEnd&) = delete;
    PipeDeviceEnd& operator=(const PipeDeviceEnd&) = delete;

    // The connection to this end; nullptr when the pipe could not be made.
    std::shared_ptr<HidConnection> connection() const { return connection_; }

    // Sends one report to the connection.
    bool Send(std::span<const std::uint8_t> report);
    // The next report the connection wrote, if one is waiting.
    std::optional<std::vector<std::uint8_t>> TakeReceived();
    // Bytes written by the connection and not taken yet.
    std::uint32_t Waiting() const;
    // Closes this end, as a device that is unplugged.
    void Unplug();

  private:
    void* pipe_ = nullptr;
    std::shared_ptr<HidConnection> connection_;
};

}  // namespace updater::testing
