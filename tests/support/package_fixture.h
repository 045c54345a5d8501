#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/window_services.h"
#include "device/hid_link.h"
#include "engine/update_session.h"
#include "package/package_loader.h"
#include "package/package_validation.h"
#include "package/package_writer.h"
#include "tests/support/temp_dir.h"

namespace updater::testing {

// Bytes 0..n-1 with a recognisable pattern that differs per `seed`.
std::vector<std::uint8_t> PatternBytes(std::size_t n, std::uint8_t seed);

// A version tag from four characters.
VersionTag Tag(const char (&text)[5]);

// A package with a program area of `programSize` bytes at 0x40010000 and, when their sizes
// are given, a sound area and a map area at the next sector boundaries behind it.
PackageRecipe MakeRecipe(std::size_t programSize, std::optional<std::size_t> soundSize = {},
                         std::optional<std::size_t> mapSize = {});

// The decoded image of `recipe` with its header changed by `edit` (check bytes not redone).
std::vector<std::uint8_t> EditedImage(const PackageRecipe& recipe,
                                      const std::function<void(PackageHeader&)>& edit);

// A package, a link and an update session on both, of the test's own.
class SessionTest : public ::testing::Test {
  protected:
    // Loads the package into package_ and shows the outcome through `services`, as the
    // welcome page does: true when it was loaded.
    bool LoadPackageFrom(WindowServices& services, const PackagePaths& paths,
                         const LoadOptions& options = {});
    bool LoadPackageFrom(WindowServices& services, const PackageSource& source,
                         const std::string& readmePath, const LoadOptions& options = {});

    // Runs the package tests over package_ as the flash plan does: their starting values go to
    // session_ (header, progress counters, cursor) and to `lengths`, `checksums` and
    // `remainingMs`, and a refusal is shown through `services`.
    PackageValidation ValidatePackage(WindowServices& services, AreaValues& lengths,
                                      AreaValues& checksums, std::uint32_t& remainingMs);

    // Puts the package and the session back as they were before any load.
    void ResetSession();

    // Writes `image` as ORVOUpdate.Bin, scrambled with a key whose bytes are their index.
    std::string WritePackageImage(const std::vector<std::uint8_t>& image);

    TempDir dir_;
    UpdatePackage package_;
    HidLink link_;
    UpdateSession session_{link_, package_};
};

}  // namespace updater::testing
