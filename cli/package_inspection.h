#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "package/package_header.h"
#include "package/package_validation.h"
#include "signature/signature_verdict.h"
#include "signature/trusted_keys.h"

namespace updater::cli {

// What the updater makes of a package file, without a device: the loader, then the package
// tests that open every flash plan.
struct PackageInspection {
    bool accepted = false;
    std::optional<std::string> message;  // the first message the updater would show
    std::optional<std::string> sha256;   // of the file as read, once it was read whole
    std::array<std::uint8_t, 14> versionText{};
    std::optional<PackageHeader> header;  // as decoded, before anything lowers a field
    std::array<std::optional<std::uint8_t>, 3> checkBytes{};
    std::optional<AreaValues> lengths;
    std::optional<AreaValues> checksums;
    std::vector<std::string> warnings;
    // The signature beside the package, once the package was read; `signatureChecked` when a
    // trusted key was configured, and then only a verified one is accepted.
    std::optional<signature::SignatureVerdict> signature;
    bool signatureChecked = false;
};

// Inspects the package at `path`. With `tick`, the map header is seeded with that tick count,
// as if the updater had loaded the package then.
PackageInspection InspectPackage(const std::string& path, std::optional<std::uint32_t> tick,
                                 const signature::TrustedKeys& keys = {});

std::string InspectionAsText(const std::string& path, const PackageInspection& inspection);
std::string InspectionAsJson(const PackageInspection& inspection);

}  // namespace updater::cli
