#pragma once

#include <optional>

#include "device/hid_backend.h"

namespace updater {

// One open /dev/hidrawN. Reports of a device without numbered reports go out with the report
// ID 0 in front and come in without it; Read puts the 0 back so callers see the same 65 bytes
// on every system.
class HidrawConnection final : public HidConnection {
  public:
    // Takes over `fd`, opened non-blocking.
    HidrawConnection(int fd, std::optional<HidAttributes> attributes);
    ~HidrawConnection() override;
    HidrawConnection(const HidrawConnection&) = delete;
    HidrawConnection& operator=(const HidrawConnection&) = delete;

    std::optional<HidAttributes> GetAttributes() override { return attributes_; }
    TransferResult Write(std::span<const std::uint8_t> report, std::uint32_t timeoutMs,
                         StopSignal& stop) override;
    TransferResult Read(std::span<std::uint8_t> report, std::uint32_t timeoutMs,
                        StopSignal& stop) override;

  private:
    int fd_;
    std::optional<HidAttributes> attributes_;
};

}  // namespace updater
