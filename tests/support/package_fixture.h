#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/update_app.h"
#include "app/window_services.h"
#include "engine/wizard_session.h"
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

// Loads the package into the wizard's g_app and shows the outcome through `services`, as the
// welcome page does: true when it was loaded.
bool LoadWizardPackage(WindowServices& services, const PackagePaths& paths,
                       const LoadOptions& options = {});
bool LoadWizardPackage(WindowServices& services, const PackageSource& source,
                       const std::string& readmePath, const LoadOptions& options = {});

// Runs the package tests over g_app as the wizard's flash plan does: their starting values go
// to the wizard's session (g_header, the progress counters, the cursor) and to `lengths`,
// `checksums` and `remainingMs`, and a refusal is shown through `services`.
PackageValidation ValidateWizardPackage(WindowServices& services, AreaValues& lengths,
                                        AreaValues& checksums, std::uint32_t& remainingMs);

// Every test that touches the process-wide update state starts and ends from the state at load.
class UpdateStateTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetUpdateState(); }
    void TearDown() override { ResetUpdateState(); }

    // Writes `image` as ORVOUpdate.Bin, scrambled with a key whose bytes are their index.
    std::string WritePackageImage(const std::vector<std::uint8_t>& image);

    TempDir dir_;
};

}  // namespace updater::testing
