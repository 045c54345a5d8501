/*
 * Declares `update_cli inspect` and runs it. The optional tick text and the trusted keys are
 * checked first, then the package is inspected without a device. The result is printed as JSON or
 * text, and the exit status follows the inspection's accepted flag.
 */
#include "cli/inspect_command.h"

#include <cstdio>

#include "cli/number_parsing.h"
#include "cli/package_inspection.h"
#include "signature/trusted_keys.h"

namespace updater::cli {

void AddInspectCommand(CLI::App& app, InspectOptions& options) {
    auto* inspect = app.add_subcommand(
        "inspect",
        "Check a package as the updater would, without a device. Exit 0 when it would be "
        "accepted, 1 with the updater's first message when not.");
    inspect->add_option("FILE", options.file, "The package file")->required();
    inspect
        ->add_option("--tick", options.tick,
                     "Tick count that seeds the map header, to reproduce the map image")
        ->check([](const std::string& text) {
            // The same ParseU32 reading is used in RunInspect, so accepting here means that parse
            // succeeds there, in decimal or 0x form.
            return ParseU32(text) ? std::string() : "not an unsigned 32-bit number: " + text;
        });
    inspect->add_flag("--json", options.json, "Print one JSON object");
    inspect->add_option("--trusted-key", options.trustedKeys,
                        "A trusted public key (a minisign key file or its base64 line), "
                        "repeatable: the signature must verify with one of them");
}

CommandEnd RunInspect(const InspectOptions& options) {
    std::optional<std::uint32_t> tick;
    if (!options.tick.empty())
        tick = ParseU32(options.tick);
    const signature::CommandLineKeys keys = signature::TrustedKeysWith(options.trustedKeys);
    // A bad key argument ends as a usage error before the package file is read.
    if (keys.usageError) {
        std::fprintf(stderr, "inspect: %s\n", keys.usageError->c_str());
        return CommandEnd::UsageError;
    }
    const PackageInspection inspection = InspectPackage(options.file, tick, keys.trusted);
    const std::string text =
        options.json ? InspectionAsJson(inspection) : InspectionAsText(options.file, inspection);
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    // The report is printed whether or not the package is accepted; only the exit status differs.
    return inspection.accepted ? CommandEnd::Succeeded : CommandEnd::Failed;
}

}  // namespace updater::cli
