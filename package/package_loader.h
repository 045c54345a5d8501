#pragma once

#include <functional>
#include <string>

#include "app/window_services.h"
#include "package/package_source.h"
#include "package/sha256.h"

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
    // Asked right before the map image is built; false leaves it unbuilt (m_pMapImage stays
    // empty), for a caller that knows already that the package will be refused.
    std::function<bool()> mapImageWanted;
};

// The welcome page's initialisation: loads, decodes and checks the package into g_app,
// g_header and g_packageVersion, sets the welcome text with the readme and builds the map
// image. Every failure shows its message, releases the buffers and asks the services to end
// the process with status 1; the function then returns false.
bool LoadPackage(WindowServices& services, const PackagePaths& paths,
                 const LoadOptions& options = {});
// The same from any source of the package's bytes; an empty `readmePath` leaves the readme out.
bool LoadPackage(WindowServices& services, const PackageSource& package,
                 const std::string& readmePath, const LoadOptions& options = {});

// Decodes the package file at `path` (or from `source`) into g_app.m_pPackage, which must be
// allocated. Writes m_nPackageLength and m_nCursor, and never more bytes than the buffer holds
// before its spare. Shows its own failure message and returns 0; returns 1 on success.
int DecodePackage(WindowServices& services, const std::string& path, Sha256* digest = nullptr);
int DecodePackage(WindowServices& services, const PackageSource& source, Sha256* digest = nullptr);

}  // namespace updater
