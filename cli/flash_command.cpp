/*
 * Defines the flash subcommand: each option and flag, its help text, and the rules CLI11 enforces
 * before any run starts. Value checks wrap the parsers from number_parsing, emulation_options and
 * sha256 through Accepts, so an option accepts exactly what its parser accepts. The needs and
 * excludes links tie the emulation, continuous, port and history options to the flags they depend
 * on. RunFlash installs the stop handlers and then hands the filled options to one FlashRun.
 */
#include "cli/flash_command.h"

#include "cli/emulation_options.h"
#include "cli/file_name_check.h"
#include "cli/flash_run.h"
#include "cli/number_parsing.h"
#include "cli/stop_requests.h"
#include "package/sha256.h"

namespace updater::cli {

namespace {

// A check that accepts what `parse` accepts, with `what` in the message otherwise.
template <typename Parse>
std::function<std::string(const std::string&)> Accepts(Parse parse, std::string what) {
    // An empty string accepts and any other string is CLI11's refusal message. parse and what are
    // copied into the lambda, so it outlives this call. Example: what "expected 28 hex digits" and
    // the text "abc" give: expected 28 hex digits, not "abc".
    return [parse, what](const std::string& text) {
        return parse(text) ? std::string() : what + ", not \"" + text + "\"";
    };
}

}  // namespace

void AddFlashCommand(CLI::App& app, FlashOptions& o) {
    auto* flash = app.add_subcommand(
        "flash",
        "Update a device as the wizard does: open it, run the update, and in continuous mode "
        "poll for the next device. The package is loaded and tested before any device is "
        "touched. Exit 0 when every update succeeded, 1 when one failed, the handshake gave up, "
        "no device was found or the package was refused, 2 on a usage error or an output that "
        "cannot be written, 128 + N on signal N (130 on Ctrl-C).");
    flash
        ->add_option("--package", o.package,
                     "The package (default: ORVOUpdate.Bin beside the executable)")
        ->check(NamesAFile);
    // A value passes only if ParseSha256Hex reads it, so anything but the 64-digit form is a usage
    // error.
    flash
        ->add_option("--sha256", o.sha256,
                     "Refuse the package unless its SHA-256 (see inspect) is this, before any "
                     "device is touched")
        ->check(Accepts(ParseSha256Hex, "expected 64 hex digits"));
    flash->add_flag("--direct", o.direct,
                    "Behave as update_direct: no handshake, a message box "
                    "for each failed step");
    auto* yes = flash->add_flag("--yes", o.yes, "Answer Yes when the device has the same version");
    auto* no = flash->add_flag("--no", o.no,
                               "Answer No (the default without a terminal): the run ends with 1");
    // Giving both --yes and --no is a usage error.
    yes->excludes(no);
    flash->add_flag("--wait", o.wait, "Wait for a device to appear instead of failing");
    auto* continuous = flash->add_flag("--continuous", o.continuous,
                                       "Continuous mode: update one device after another");
    // all is kept so that --ports can require it.
    auto* all =
        flash->add_flag("--all", o.all,
                        "Update every connected device at once, one session per USB port; with "
                        "--continuous each port waits for its device to be replaced and starts "
                        "again. With --emulate, the --emulate-devices devices sit on the ports of "
                        "one hub and --dump-flash names a directory: one dump per port, PORT.bin");
    // Accepts 1 to 4294967295: value_or(0) turns unreadable text into 0, so both 0 and garbage are
    // refused. The option also requires --continuous.
    flash
        ->add_option("--count", o.count,
                     "With --continuous: stop after N devices (updated, or given up after their "
                     "retries)")
        ->check(Accepts([](const std::string& t) { return ParseDecimalU32(t).value_or(0) != 0; },
                        "expected a whole number of devices from 1 to 4294967295"))
        ->needs(continuous);
    // Unlike --count, 0 is accepted here.
    flash
        ->add_option("--retries", o.retries,
                     "With --continuous: how often a device whose update failed is tried again "
                     "while it stays connected (default 2); then it counts as failed")
        ->check(Accepts(ParseDecimalU32, "expected a whole number from 0 to 4294967295"))
        ->needs(continuous);
    // emulate is kept so that each --emulate-* option, --virtual-time and --dump-flash can require
    // it.
    auto* emulate = flash->add_flag("--emulate", o.emulate, "Update the built-in emulated device");
    flash
        ->add_option("--emulate-version", o.emulateVersion,
                     "28 hex digits: the 14 version bytes the emulated device reports (default: "
                     "the package's with one byte changed)")
        ->check(Accepts(ParseVersionHex, "expected 28 hex digits"))
        ->needs(emulate);
    flash
        ->add_option("--emulate-chip", o.emulateChip,
                     "Four hex digits: the emulated device's flash chip ID (default EF16)")
        ->check(Accepts(ParseChipHex, "expected four hex digits"))
        ->needs(emulate);
    flash
        ->add_option("--emulate-reset-ms", o.emulateResetMs,
                     "How long the emulated device is away after a mode switch (default 300)")
        ->check(Accepts(ParseDecimalU32, "expected milliseconds from 0 to 4294967295"))
        ->needs(emulate);
    // Example: "127" passes, "128" fails the kMaxEmulatedDevices bound, and "0" passes.
    flash
        ->add_option("--emulate-devices", o.emulateDevices,
                     "N emulated devices, connected one after another in continuous mode, each "
                     "removed a moment after it is done with; 0 for none at all, at most 127 "
                     "(default 1)")
        ->check(Accepts(
            [](const std::string& t) {
                const auto devices = ParseDecimalU32(t);
                return devices && *devices <= kMaxEmulatedDevices;
            },
            "expected a whole number from 0 to 127 (what one USB host can address)"))
        ->needs(emulate);
    // Each repeated value is checked separately with ParseFaultOption, so one malformed fault
    // refuses the whole command line.
    flash->add_option("--emulate-fault", o.emulateFaults, kFaultForms)
        ->check(Accepts(ParseFaultOption, "expected a fault of the forms above"))
        ->needs(emulate);
    // A virtual clock is allowed only together with --emulate.
    flash
        ->add_flag("--virtual-time", o.virtualTime,
                   "Run every wait and the emulator on a virtual clock: the run ends at once")
        ->needs(emulate);
    // Unlike the --emulate-* options, --tick needs no other flag; its value only has to parse with
    // ParseU32.
    flash
        ->add_option("--tick", o.tick,
                     "Tick count at the start (seeds the map header); the waits stay in real "
                     "time unless --virtual-time")
        ->check(Accepts(ParseU32, "expected an unsigned 32-bit number"));
    // With --all this names a directory rather than a file; NamesAFile refuses an empty name in
    // both cases.
    flash
        ->add_option("--dump-flash", o.dumpFlash,
                     "Write the flash of the emulated device updated last (8 MiB from "
                     "0x40000000) to this file; with --all, into this directory, one new file "
                     "PORT.bin per port (never one that is there already)")
        ->check(NamesAFile)
        ->needs(emulate);
    flash
        ->add_option("--emulate-serial", o.emulateSerial,
                     "The emulated devices' USB serial numbers: this prefix and the device's "
                     "number, EMU-0001 by default")
        ->needs(emulate);
    // Splitting on commas lets "1-1.1,1-1.*" arrive as two patterns, each matched against port
    // names with PortMatches.
    flash
        ->add_option("--ports", o.ports,
                     "With --all: update only the devices on these USB ports, comma-separated "
                     "names or patterns with * (1-1.*); devices on other ports are left alone")
        ->delimiter(',')
        ->needs(all);
    auto* history =
        flash->add_option("--history", o.history,
                          "Record every attempt in this file (default: "
                          "$XDG_STATE_HOME/device-updater/history.db, see update_cli history)");
    auto* noHistory = flash->add_flag("--no-history", o.noHistory, "Record nothing");
    flash->add_option("--station", o.station,
                      "The station's name in the record (default: the "
                      "host name)");
    flash->add_option("--operator", o.operatorName, "The operator's name in the record");
    auto* sync = flash->add_option(
        "--history-sync", o.historySync,
        "Copy each completed row to the shared PostgreSQL record at this URL "
        "(postgresql://...; Linux only); rows that cannot go now go with a later run");
    // Giving --no-history together with --history or --history-sync is a usage error.
    noHistory->excludes(history)->excludes(sync);
    flash->add_flag("--json", o.json, "Print the events as JSON lines instead of a progress bar");
    flash
        ->add_option("--trace", o.trace,
                     "Write every event, every report included, as JSON lines to this file")
        ->check(NamesAFile);
    flash->add_option("--trusted-key", o.trustedKeys,
                      "A trusted public key (minisign format: a key file, or the key's base64 "
                      "line); repeatable. With any trusted key the package is refused before any "
                      "device is touched unless PACKAGE.minisig is a signature that verifies with "
                      "one of them");
}

CommandEnd RunFlash(const FlashOptions& options) {
    // The handlers are installed before the FlashRun is constructed, so the whole run,
    // construction included, runs with them.
    InstallStopHandlers();
    return FlashRun(options).Run();
}

}  // namespace updater::cli
