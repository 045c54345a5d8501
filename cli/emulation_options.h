#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "emulator/emulated_device.h"

namespace updater::cli {

// The forms of --emulate-fault, for --help.
inline constexpr const char* kFaultForms =
    "Fault of the emulated devices; repeatable. Forms: vanish-after=N (unplugged after N "
    "reports in both directions), silent (never answers), corrupt-reply=N (reply N, from 0, "
    "arrives with its payload inverted), short-reply=N (reply N transfers 1 byte), no-return "
    "(stays away after a reset), latency=MS (added to every report), return-port=P (with --all: "
    "comes back "
    "from its reset on hub port P instead of its own). Prefix K: to give it to the K-th device "
    "only (from 1; with --all the device on hub port K), e.g. 2:vanish-after=100.";

struct FaultOption {
    std::optional<std::size_t> device;  // 0-based; all devices when unset
    emu::DeviceFaults faults;           // the one fault this option sets
    std::string text;
};

// Parses one --emulate-fault value; nullopt when it is not one of the forms.
std::optional<FaultOption> ParseFaultOption(const std::string& text);

// 28 hex digits: the 14 version bytes an emulated device reports.
std::optional<std::array<std::uint8_t, 14>> ParseVersionHex(const std::string& text);

// Four hex digits: the chip ID an emulated device reports, as its four characters.
std::optional<std::string> ParseChipHex(const std::string& text);

}  // namespace updater::cli
