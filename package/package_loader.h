#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "package/package_source.h"
#include "package/sha256.h"
#include "package/update_package.h"

namespace updater {

inline constexpr const char* kPackageFileName = "ORVOUpdate.Bin";
inline constexpr const char* kReadmeFileName = "readme.txt";

struct PackagePaths {
    std::string package;
    std::string readme;  // empty: no readme
};

// The package at `packagePath` with the readme beside it.
PackagePaths PackageWithReadme(const std::string& packagePath);

// The package and readme beside the executable.
PackagePaths DefaultPackagePaths();

// What a caller beyond the wizard wants of a load.
struct LoadOptions {
    // Receives the package file's bytes as they are read, for a digest of exactly what was
    // loaded.
    Sha256* digest = nullptr;
    // Asked right before the map image is built; false leaves it unbuilt (mapImage stays
    // empty), for a caller that knows already that the package will be refused.
    std::function<bool(const UpdatePackage&)> mapImageWanted;
};

// How a load went. The caller shows it: the first `messagesBeforeWelcome` messages, the welcome
// text when there is one, then the other messages, each in an OK box; a load that failed then
// releases the package's buffers and ends the program with status 1.
struct PackageLoad {
    bool loaded = false;
    std::vector<std::string> messages;
    std::size_t messagesBeforeWelcome = 0;
    // The welcome page's text with the readme, set once the header has been read.
    std::optional<std::string> welcomeText;
};

// The welcome page's initialisation: loads, decodes and checks the package into `into` (whose
// buffers must be released), builds the welcome text with the readme and the map image.
PackageLoad LoadPackage(UpdatePackage& into, const PackagePaths& paths,
                        const LoadOptions& options = {});
// The same from any source of the package's bytes; an empty `readmePath` leaves the readme out.
PackageLoad LoadPackage(UpdatePackage& into, const PackageSource& package,
                        const std::string& readmePath, const LoadOptions& options = {});

// Decodes the package from `source` into into.packageImage, which must be allocated, and sets
// packageLength; never writes more bytes than the buffer holds before its spare. Returns
// nullopt on success, or the message of the failure.
std::optional<std::string> DecodePackage(UpdatePackage& into, const PackageSource& source,
                                         Sha256* digest = nullptr);

}  // namespace updater
