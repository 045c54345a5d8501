/*
 * Declares `update_cli list` and runs it against either the system's HID devices or an emulated
 * hub. For each enumerated interface, Identify binds a fresh link to that device's port and sends
 * only the identify query. It then records a state text and, when the device answered, its
 * identity. Text and Json turn that into one output line per device. In emulated mode a virtual
 * clock is scoped over the whole listing, and markers named by --emulate-fault stay held as
 * another updater's until the listing ends.
 */
#include "cli/list_command.h"

#include <fmt/format.h>

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/clock/virtual_clock.h"
#include "cli/console_input.h"
#include "cli/emulation_options.h"
#include "cli/number_parsing.h"
#include "cli/open_miss_text.h"
#include "device/hid_link.h"
#include "device/identify_reply.h"
#include "device/instance_marker/process_local_markers.h"
#include "device/system_device.h"
#include "emulator/emulated_hub.h"
#include "emulator/emulator_backend.h"
#include "history/history_export.h"
#include "history/history_table.h"

namespace updater::cli {

namespace {

// What the emulated devices of `list --emulate` say unless told otherwise.
constexpr std::array<std::uint8_t, 14> kListedVersion = {'P', '1', '0', '0', 'S', '0', '1',
                                                         '0', '0', 'C', '0', '1', '0', '0'};

// state defaults to "no port" and is replaced once a link is tried. identity is meaningful only
// when state is "answered".
struct ListedDevice {
    HidInterface found;
    // answered, no answer, held by another updater, gone, no port, left alone: ...
    std::string state;
    DeviceIdentity identity;
};

// Identifies the device on the port of `found`: through a link bound to that port, which takes
// only that port's marker, so a device that an update holds is reported as held and left alone.
ListedDevice Identify(HidBackend& backend, InstanceMarkers& markers, const HidInterface& found) {
    ListedDevice listed{found, "no port", {}};
    if (found.port.empty())
        return listed;  // a link finds a device again only by its port
    HidLink link;
    link.Attach(&backend, &markers);
    link.BindToPort(found.port);
    // Open returning 0 means the device could not be opened. OpenMissText then gives the reason,
    // for example held by another updater, with "gone" as its fallback.
    if (link.Open() == 0) {
        listed.state = OpenMissText(link, "gone");
    } else {
        const IdentifyAnswer answer = QueryIdentity(link);
        // Every status other than Answered reads as "no answer". identity is copied either way,
        // but Text and Json show it only for "answered".
        listed.state = answer.status == IdentifyStatus::Answered ? "answered" : "no answer";
        listed.identity = answer.identity;
    }
    link.Close();
    // Detaching after Close means the link keeps no pointers to the backend and markers that
    // RunList owns.
    link.Attach(nullptr, nullptr);
    return listed;
}

// The column widths match the header printed in RunList. A chip ID of 0 shows blank, and others
// are four upper-case hex digits, for example 0x1A2 as "01A2".
std::string Text(const ListedDevice& d) {
    using history::Printable;
    const bool answered = d.state == "answered";
    const std::string chip =
        answered && d.identity.chipId != 0 ? fmt::format("{:04X}", d.identity.chipId) : "";
    return fmt::format("{:<10} {:<16} {:<20} {:<16} {:<5} {}", Printable(d.found.port),
                       Printable(d.found.path), Printable(d.found.serial),
                       answered ? Printable(d.identity.version) : "", chip, d.state);
}

// Fields without an answer, or a zero chip ID, become JSON null rather than empty strings.
nlohmann::json Json(const ListedDevice& d) {
    const bool answered = d.state == "answered";
    return {{"port", d.found.port},
            {"node", d.found.path},
            {"serial", d.found.serial},
            {"state", d.state},
            {"version", answered ? nlohmann::json(d.identity.version) : nlohmann::json()},
            {"chip_id", answered && d.identity.chipId != 0
                            ? nlohmann::json(fmt::format("{:04X}", d.identity.chipId))
                            : nlohmann::json()}};
}

}  // namespace

void AddListCommand(CLI::App& app, ListOptions& o) {
    auto* list = app.add_subcommand(
        "list",
        "Every connected device: USB port, node, USB serial number, and the version text and "
        "chip ID of its identify reply. Only the identify command is sent: nothing is written "
        "and no device changes its mode. Exit 0, 1 when the system cannot list its devices.");
    list->add_flag("--json", o.json, "One JSON object per device");
    auto* emulate =
        list->add_flag("--emulate", o.emulate, "List emulated devices, each on a port of one hub");
    // Wraps any parser returning something testable as bool into a CLI11 check. The check is empty
    // on success and "what, not \"text\"" otherwise.
    auto accepts = [](auto parse, std::string what) {
        return [parse, what](const std::string& text) {
            return parse(text) ? std::string() : what + ", not \"" + text + "\"";
        };
    };
    // Each --emulate-* option needs --emulate, so it is a usage error without it.
    list->add_option("--emulate-devices", o.emulateDevices, "How many (default 1)")
        ->check(accepts(ParseDecimalU32, "expected a whole number"))
        ->needs(emulate);
    list->add_option("--emulate-version", o.emulateVersion,
                     "28 hex digits: the 14 version bytes they report")
        ->check(accepts(ParseVersionHex, "expected 28 hex digits"))
        ->needs(emulate);
    list->add_option("--emulate-chip", o.emulateChip, "Four hex digits: their chip ID")
        ->check(accepts(ParseChipHex, "expected four hex digits"))
        ->needs(emulate);
    list->add_option("--emulate-serial", o.emulateSerial,
                     "Their serial numbers: this prefix and the device's number (default EMU-)")
        ->needs(emulate);
    list->add_option("--emulate-fault", o.emulateFaults, kFaultForms)
        ->check(accepts(ParseFaultOption, "expected a fault of the forms of flash --help"))
        ->needs(emulate);
}

CommandEnd RunList(const ListOptions& o) {
    std::unique_ptr<HidBackend> backend;
    std::unique_ptr<InstanceMarkers> markers;
    std::unique_ptr<emu::EmulatedHub> emulation;
    std::vector<std::unique_ptr<InstanceMarker>> heldByOthers;
    // Emulated devices answer in virtual time: a silent one costs no real second.
    VirtualClock virtualClock(0);
    // Declared after virtualClock, so the clock scope is destroyed before the clock it points to.
    std::optional<ScopedClock> clockScope;
    if (o.emulate) {
        clockScope.emplace(virtualClock);
        const std::string noResetMs;
        emu::HubSettings settings =
            HubSettingsOf({o.emulateDevices, o.emulateVersion, o.emulateChip, noResetMs,
                           o.emulateSerial, o.emulateFaults});
        // A version given by --emulate-version is kept; the default applies only when it is
        // absent.
        if (!settings.version)
            settings.version = kListedVersion;  // no package to take it from
        emulation = std::make_unique<emu::EmulatedHub>(std::move(settings), nullptr);
        emulation->StartHub(CurrentClock().NowMs());
        backend = std::make_unique<emu::EmulatorBackend>(emulation->bus());
        auto local = std::make_unique<ProcessLocalMarkers>();
        // These markers live in heldByOthers until RunList returns, so Identify sees those ports
        // as held by another updater.
        for (const std::string& name : HeldMarkerNames(o.emulateFaults))
            heldByOthers.push_back(local->HoldAsAnotherUpdater(name));
        markers = std::move(local);
    } else {
        backend = MakeSystemHidBackend();
        markers = MakeSystemInstanceMarkers();
    }
    const auto found = backend->EnumerateInterfaces();
    // Only a failed enumeration is an error; no devices at all still succeeds.
    if (!found) {
        std::fprintf(stderr, "list: the system cannot list its HID devices\n");
        return CommandEnd::Failed;
    }
    // In JSON mode an empty system prints nothing, so stdout stays valid JSON lines.
    if (found->empty() && !o.json)
        std::fprintf(stderr, "list: no device is connected\n");
    if (!o.json && !found->empty()) {
        std::printf("%s\n", fmt::format("{:<10} {:<16} {:<20} {:<16} {:<5} {}", "PORT", "NODE",
                                        "SERIAL", "VERSION", "CHIP", "STATE")
                                .c_str());
    }
    for (const HidInterface& device : *found) {
        const ListedDevice listed = Identify(*backend, *markers, device);
        const std::string line = o.json ? history::DumpJson(Json(listed)) : Text(listed);
        std::printf("%s\n", line.c_str());
        // Each line is flushed as soon as it is made, so slow identify replies do not hold back
        // devices already listed.
        std::fflush(stdout);
    }
    return CommandEnd::Succeeded;
}

}  // namespace updater::cli
