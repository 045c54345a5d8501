#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "device/device_identity.h"
#include "device/hid_link.h"

namespace updater {

// The identify reply's payload, positions 0 to 63; positions the reply did not carry are 0xFF.
using IdentifyReplyBytes = std::array<std::uint8_t, 64>;

// What an identify reply says of the device. With n the reply's position 63: the version text
// is positions 0 to 13 when position 0 is "P" and n is 14 to 64, else empty; the chip ID is
// the four hexadecimal characters at positions n - 5 to n - 2 when n is 5 to 64 and all four
// are hexadecimal digits, else 0. Nothing outside the reply is read.
DeviceIdentity ParseIdentifyReply(const IdentifyReplyBytes& reply);

// Version bytes as text: printable ASCII as it is, any other byte as \xNN, so that what a
// device or a package holds is shown whole and harmless.
std::string VersionText(std::span<const std::uint8_t> bytes);

enum class IdentifyStatus {
    Answered,
    NoDevice,  // the link has no device open
    NotSent,   // the command did not go out
    NoReply,   // no reply came
};

struct IdentifyAnswer {
    IdentifyStatus status = IdentifyStatus::NoDevice;
    std::uint32_t bytes = 0;   // the reply's payload bytes, when answered
    IdentifyReplyBytes reply;  // the reply, 0xFF where it carried nothing
    DeviceIdentity identity;   // when answered
};

// Asks the device open on `link` who it is: the identify command and its one reply, nothing
// else. No question is asked, nothing is written to the device's flash and its mode stays as
// it is.
IdentifyAnswer QueryIdentity(HidLink& link);

}  // namespace updater
