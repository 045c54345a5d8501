#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "emulator/emulated_device.h"
#include "emulator/emulated_hub.h"

namespace updater::cli {

// The forms of --emulate-fault, for --help.
inline constexpr const char* kFaultForms =
    "Fault of the emulated devices; repeatable. Forms: vanish-after=N (unplugged after N "
    "reports in both directions), silent (never answers), corrupt-reply=N (reply N, from 0, "
    "arrives with its payload inverted), short-reply=N (reply N transfers 1 byte), no-return "
    "(stays away after a reset), latency=MS (added to every report), return-port=P (with --all: "
    "comes back "
    "from its reset on hub port P instead of its own), held (another updater holds the device: "
    "K:held holds the marker of the K-th device's port 1-1.K, held alone the updaters' marker). "
    "Prefix K: to give it to the K-th device "
    "only (from 1; with --all the device on hub port K), e.g. 2:vanish-after=100.";

// The most devices --emulate-devices connects: what one USB host can address.
inline constexpr std::uint32_t kMaxEmulatedDevices = 127;

struct FaultOption {
    std::optional<std::size_t> device;  // 0-based; all devices when unset
    emu::DeviceFaults faults;           // the one fault this option sets
    // Another updater holds the device's port (the updaters' marker without `device`): not a
    // fault of the device but of the run's markers.
    bool held = false;
    std::string text;
};

// Parses one --emulate-fault value; nullopt when it is not one of the forms.
std::optional<FaultOption> ParseFaultOption(const std::string& text);

// The emulated devices that the --emulate-* options of a command describe, from their text as
// given (each already checked; an empty text: the option was not given).
struct EmulationOptionTexts {
    const std::string& devices;
    const std::string& version;
    const std::string& chip;
    const std::string& resetMs;
    const std::string& serial;
    const std::vector<std::string>& faults;
};
emu::HubSettings HubSettingsOf(const EmulationOptionTexts& options);

// The markers that the `held` faults among `faults` (each already checked) have another updater
// hold for the whole run.
std::vector<std::string> HeldMarkerNames(const std::vector<std::string>& faults);

// 28 hex digits: the 14 version bytes an emulated device reports.
std::optional<std::array<std::uint8_t, 14>> ParseVersionHex(const std::string& text);

// Four hex digits: the chip ID an emulated device reports, as its four characters.
std::optional<std::string> ParseChipHex(const std::string& text);

}  // namespace updater::cli
