/*
 * Turns the text of the --emulate-* options into emulator settings. ParseFaultOption splits one
 * fault value of the form [K:]NAME[=N] into an optional 0-based device index and either one device
 * fault or the held flag. HubSettingsOf puts the faults that are not held into the hub settings,
 * while HeldMarkerNames turns the held ones into the marker names another updater holds. The hex
 * parsers give the version bytes and the chip ID, returning nullopt on any malformed text so they
 * can also serve as option checks.
 */
#include "cli/emulation_options.h"

#include <cctype>
#include <charconv>

#include "cli/number_parsing.h"
#include "device/instance_marker.h"

namespace updater::cli {

namespace {
// An empty string counts as hex here; both callers check the length first.
bool IsHex(const std::string& text) {
    for (char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0)
            return false;
    }
    return true;
}
}  // namespace

std::optional<FaultOption> ParseFaultOption(const std::string& text) {
    FaultOption fault;
    fault.text = text;
    std::string rest = text;
    if (const auto colon = rest.find(':'); colon != std::string::npos) {
        const auto device = ParseU32(rest.substr(0, colon));
        // Device numbers count from 1, so 0 is refused and the stored index is one less.
        if (!device || *device == 0)
            return std::nullopt;
        fault.device = *device - 1;
        rest = rest.substr(colon + 1);
    }
    std::string name = rest;
    std::optional<std::uint32_t> value;
    // Example: "2:vanish-after=100" leaves rest "vanish-after=100", so name is "vanish-after",
    // value is 100, and the device index is 1.
    if (const auto equals = rest.find('='); equals != std::string::npos) {
        name = rest.substr(0, equals);
        value = ParseU32(rest.substr(equals + 1));
        if (!value)
            return std::nullopt;
    }
    auto& f = fault.faults;
    // Each name takes only its bare form or only its valued form: "silent=3" or a bare "latency"
    // is refused.
    if (name == "silent" && !value) {
        f.silent = true;
    } else if (name == "no-return" && !value) {
        f.neverReturnAfterReset = true;
    } else if (name == "vanish-after" && value) {
        f.vanishAfterReports = *value;
    } else if (name == "corrupt-reply" && value) {
        f.corruptReplyAt = *value;
    } else if (name == "short-reply" && value) {
        f.shortReplyAt = *value;
    } else if (name == "latency" && value) {
        f.extraLatencyMs = *value;
    } else if (name == "return-port" && value && *value != 0) {
        f.returnSlot = *value - 1;
    } else if (name == "held" && !value) {
        fault.held = true;
    } else {
        return std::nullopt;
    }
    return fault;
}

emu::HubSettings HubSettingsOf(const EmulationOptionTexts& options) {
    emu::HubSettings settings;
    // When the devices text does not parse, the hub gets one device.
    settings.devices = ParseDecimalU32(options.devices).value_or(1);
    settings.version = ParseVersionHex(options.version);
    settings.chipId = ParseChipHex(options.chip);
    settings.resetMs = ParseU32(options.resetMs);
    if (!options.serial.empty())
        settings.serialPrefix = options.serial;
    for (const auto& text : options.faults) {
        if (const auto fault = ParseFaultOption(text); fault && !fault->held)
            settings.faults.push_back({fault->device, fault->faults});
    }
    return settings;
}

std::vector<std::string> HeldMarkerNames(const std::vector<std::string>& faults) {
    std::vector<std::string> names;
    for (const auto& text : faults) {
        const auto fault = ParseFaultOption(text);
        if (!fault || !fault->held)
            continue;
        // The K-th device is connected on hub port K, one after another or all at once.
        names.push_back(fault->device ? PortMarkerName(emu::EmulatorBus::PortOf(*fault->device))
                                      : std::string(kInstanceMarkerName));
    }
    return names;
}

std::optional<std::array<std::uint8_t, 14>> ParseVersionHex(const std::string& text) {
    if (text.size() != 28 || !IsHex(text))
        return std::nullopt;
    std::array<std::uint8_t, 14> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Each byte comes from two digits at offset 2i, so "0A" there gives byte i = 10; the
        // length and hex checks above make every conversion succeed.
        std::from_chars(text.data() + 2 * i, text.data() + 2 * i + 2, bytes[i], 16);
    }
    return bytes;
}

std::optional<std::string> ParseChipHex(const std::string& text) {
    std::string digits = text;
    if (digits.size() == 6 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits = digits.substr(2);
    }
    if (digits.size() != 4 || !IsHex(digits))
        return std::nullopt;
    return digits;
}

}  // namespace updater::cli
