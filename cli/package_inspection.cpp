/*
 * Runs the updater's package acceptance without a device and renders the result. InspectPackage
 * reads the file once to check its signature. It then loads the file with a digest and, when a
 * tick is given, with a fixed virtual clock. It keeps the header, the version text and the hash,
 * and runs flash validation only on a loaded package. A signature refusal replaces the loader's
 * message, and validation's refusal is used only when no message was set. InspectionAsText and
 * InspectionAsJson render the same PackageInspection as a report or as indented JSON.
 */
#include "cli/package_inspection.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "app/clock/virtual_clock.h"
#include "cli/signature_report.h"
#include "package/flash_layout.h"
#include "package/package_loader.h"
#include "package/package_validation.h"
#include "package/package_warnings.h"
#include "package/sha256.h"
#include "package/whole_file.h"
#include "signature/package_signature.h"

namespace updater::cli {

namespace {

std::string Hex(std::span<const std::uint8_t> bytes) {
    std::string out;
    for (auto b : bytes)
        out += fmt::format("{:02x}", b);
    return out;
}

std::uint32_t VersionValue(const VersionTag& tag) {
    // Little-endian: the tag bytes {0x01, 0x02, 0x03, 0x04} give 0x04030201.
    return static_cast<std::uint32_t>(tag[0]) | (static_cast<std::uint32_t>(tag[1]) << 8) |
           (static_cast<std::uint32_t>(tag[2]) << 16) | (static_cast<std::uint32_t>(tag[3]) << 24);
}

std::string Printable(const VersionTag& tag) {
    std::string out;
    for (auto b : tag)
        out += (b >= 0x20 && b < 0x7F) ? static_cast<char>(b) : '.';
    return out;
}

}  // namespace

PackageInspection InspectPackage(const std::string& path, std::optional<std::uint32_t> tick,
                                 const signature::TrustedKeys& keys) {
    PackageInspection result;
    result.signatureChecked = keys.required;
    // This read is separate from the loader's. When the file cannot be read whole, no signature
    // verdict is recorded.
    if (const WholeFile file = ReadWholeFile(path, kMaxFileSize);
        file.status == WholeFileStatus::Read) {
        result.signature = signature::CheckPackageSignature(path, file.bytes, keys.keys);
    }
    UpdatePackage package;
    // The virtual clock is always built but is made current only with a tick; clockScope holds it
    // until this function returns.
    VirtualClock fixedClock(tick.value_or(0));
    std::optional<ScopedClock> clockScope;
    if (tick)
        clockScope.emplace(fixedClock);

    Sha256 digest;
    LoadOptions load;
    load.digest = &digest;
    // The map image is as large as the map: not built for a package that its first tests
    // refuse anyway.
    load.mapImageWanted = [](const UpdatePackage& loaded) {
        // True only for a package that EarlyPackageRefusal lets through.
        return !EarlyPackageRefusal(loaded.packageImage.data(), loaded.packageLength);
    };
    const PackageLoad loaded = LoadPackage(package, PackagePaths{path, {}}, load);
    // The header, version and hash are kept only when the load got as far as the welcome text.
    if (loaded.welcomeText) {
        // The header as read, before the map image lowers a field.
        result.header = PackageHeader::Parse(std::span<const std::uint8_t, kPackageHeaderSize>(
            package.packageImage.data(), kPackageHeaderSize));
        // Copies exactly versionText's 14 bytes from the package's version field.
        std::copy_n(package.version.begin(), result.versionText.size(), result.versionText.begin());
        result.sha256 = Sha256Hex(digest.Finish());
    }
    if (!loaded.messages.empty())
        result.message = loaded.messages.front();
    // The updater checks the signature before it decodes the package.
    const bool signatureRefused =
        keys.required &&
        (!result.signature || result.signature->state != signature::SignatureState::Verified);
    // Without a verdict (the file was not read whole), the loader's message stands.
    if (signatureRefused && result.signature) {
        result.message = signature::RefusalText(*result.signature, signature::SignaturePath(path));
    }
    // Starts from the key configuration's warnings; package warnings are added only for an
    // accepted package.
    result.warnings = keys.warnings;
    if (loaded.loaded) {
        const PackageValidation validation = ValidatePackageForFlash(package);
        result.accepted = validation.accepted;
        result.checkBytes = validation.checkBytes;
        if (!result.message)
            result.message = validation.refusal;
        // Lengths and checksums stay unset when validation did not get as far as computing them.
        if (validation.areasComputed) {
            result.lengths = validation.lengths;
            result.checksums = validation.checksums;
        }
        if (validation.accepted) {
            for (std::string& warning : PackageWarnings(validation.header))
                result.warnings.push_back(std::move(warning));
        }
    }
    // Applied last, so validation's acceptance cannot undo a signature refusal.
    if (signatureRefused)
        result.accepted = false;
    return result;
}

std::string InspectionAsText(const std::string& path, const PackageInspection& r) {
    std::string out = fmt::format("Package      {}\n", path);
    if (r.sha256)
        out += fmt::format("SHA-256      {}\n", *r.sha256);
    if (r.header) {
        const PackageHeader& h = *r.header;
        out += fmt::format("Version text {}\n", Hex(r.versionText));
        out += fmt::format("Map encode   {} bytes\n", h.mapEncodeLength);
        for (AreaId id : kAllAreas) {
            const AreaFields a = h.area(id);
            const auto i = static_cast<std::size_t>(id);
            // The area name is padded to eight columns so that the fields line up.
            out += fmt::format("{:<8} ", AreaName(id));
            if (a.present()) {
                out += fmt::format("offset 0x{:08X}  size 0x{:08X} ({} bytes)", a.offset, a.size,
                                   a.size);
            } else {
                out += "absent";
            }
            out += fmt::format("  address 0x{:08X}  version \"{}\" ({})  check 0x{:02X}", a.address,
                               Printable(a.version), Hex(a.version), a.check);
            // The computed check byte appears beside the stored one only where validation produced
            // it.
            if (r.checkBytes[i])
                out += fmt::format(", computed 0x{:02X}", *r.checkBytes[i]);
            out += "\n";
        }
    }
    // The records table is printed only when both arrays were computed.
    if (r.lengths && r.checksums) {
        out += "Records      length      checksum\n";
        for (AreaId id : kAllAreas) {
            const auto i = static_cast<std::size_t>(id);
            out += fmt::format("  {:<9}  0x{:08X}  0x{:08X}\n", AreaName(id), (*r.lengths)[i],
                               (*r.checksums)[i]);
        }
    }
    if (r.signature)
        out += fmt::format("Signature    {}\n", SignatureAsText(*r.signature, r.signatureChecked));
    for (const auto& warning : r.warnings)
        out += fmt::format("Warning: {}\n", warning);
    if (r.accepted) {
        out += "Verdict: accepted\n";
    } else {
        out += fmt::format("Verdict: refused: {}\n", r.message.value_or("(no message)"));
    }
    return out;
}

std::string InspectionAsJson(const PackageInspection& r) {
    using nlohmann::json;
    json j;
    j["accepted"] = r.accepted;
    // Absent optionals become JSON null, so every key is always present.
    j["message"] = r.message ? json(*r.message) : json(nullptr);
    j["versionText"] = Hex(r.versionText);
    j["sha256"] = r.sha256 ? json(*r.sha256) : json(nullptr);
    if (r.header) {
        const PackageHeader& h = *r.header;
        j["header"] = {
            {"mapEncodeLength", h.mapEncodeLength},
            {"programOffset", h.programOffset},
            {"programSize", h.programSize},
            {"programAddress", h.programAddress},
            {"programVersion", VersionValue(h.programVersion)},
            {"soundOffset", h.soundOffset},
            {"soundSize", h.soundSize},
            {"soundAddress", h.soundAddress},
            {"soundVersion", VersionValue(h.soundVersion)},
            {"mapOffset", h.mapOffset},
            {"mapSize", h.mapSize},
            {"mapAddress", h.mapAddress},
            {"mapVersion", VersionValue(h.mapVersion)},
            {"programCheck", h.programCheck},
            {"soundCheck", h.soundCheck},
            {"mapCheck", h.mapCheck},
        };
    } else {
        j["header"] = nullptr;
    }
    json checks = json::object();
    for (AreaId id : kAllAreas) {
        const auto& c = r.checkBytes[static_cast<std::size_t>(id)];
        // Check bytes are keyed by area name, with null where none was computed.
        checks[std::string(AreaName(id))] = c ? json(*c) : json(nullptr);
    }
    j["checkBytes"] = checks;
    j["lengths"] = r.lengths ? json(*r.lengths) : json(nullptr);
    j["checksums"] = r.checksums ? json(*r.checksums) : json(nullptr);
    j["warnings"] = r.warnings;
    j["signature"] =
        r.signature ? SignatureAsJson(*r.signature, r.signatureChecked) : json(nullptr);
    // Indents by two spaces; invalid UTF-8 in strings is replaced rather than making dump throw.
    return j.dump(2, ' ', false, json::error_handler_t::replace);
}

}  // namespace updater::cli
