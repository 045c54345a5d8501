/*
 * Support for package tests: SessionTest loads and validates packages through the same reporting
 * paths the application uses and can reset its session between loads, while the free functions
 * build recipes with deterministic area contents, edit a built image's header, and write an image
 * as an encoded package file.
 */
#include "tests/support/package_fixture.h"

#include "engine/package_load_report.h"
#include "package/flash_layout.h"
#include "package/package_loader.h"

namespace updater::testing {

bool SessionTest::LoadPackageFrom(WindowServices& services, const PackagePaths& paths,
                                  const LoadOptions& options) {
    // Both overloads load into package_ first and then pass the result to ReportPackageLoad, whose
    // return value becomes the test's outcome.
    return ReportPackageLoad(services, LoadPackage(package_, paths, options), package_);
}

bool SessionTest::LoadPackageFrom(WindowServices& services, const PackageSource& source,
                                  const std::string& readmePath, const LoadOptions& options) {
    return ReportPackageLoad(services, LoadPackage(package_, source, readmePath, options),
                             package_);
}

PackageValidation SessionTest::ValidatePackage(WindowServices& services, AreaValues& lengths,
                                               AreaValues& checksums, std::uint32_t& remainingMs) {
    PackageValidation result = session_.TestPackage();
    // The caller's lengths and checksums change only when validation computed the areas, and
    // remainingMs only when a value came back; otherwise they keep what the caller passed.
    if (result.areasComputed) {
        lengths = result.lengths;
        checksums = result.checksums;
    }
    if (result.remainingMs)
        remainingMs = *result.remainingMs;
    if (result.refusal)
        services.ShowMessage(StandardMessage(*result.refusal));
    return result;
}

std::vector<std::uint8_t> PatternBytes(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(n);
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        // Linear congruential steps; each byte takes bits 23 to 30 of the new state, so the same
        // seed always yields the same bytes.
        state = state * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(state >> 23);
    }
    return bytes;
}

VersionTag Tag(const char (&text)[5]) {
    return {static_cast<std::uint8_t>(text[0]), static_cast<std::uint8_t>(text[1]),
            static_cast<std::uint8_t>(text[2]), static_cast<std::uint8_t>(text[3])};
}

PackageRecipe MakeRecipe(std::size_t programSize, std::optional<std::size_t> soundSize,
                         std::optional<std::size_t> mapSize) {
    auto nextSector = [](std::uint32_t address, std::size_t size) {
        // Working in 64 bits keeps address plus size from wrapping, and counting a size of at
        // least one means an empty or absent area still takes up one sector, so the next area
        // starts a boundary further on.
        const std::uint64_t end = address + std::max<std::uint64_t>(size, 1);
        return static_cast<std::uint32_t>((end + kSectorSize - 1) / kSectorSize * kSectorSize);
    };
    PackageRecipe recipe;
    auto& program = recipe.areas[0];
    program.data = PatternBytes(programSize, 1);
    program.address = kAreaWindowStart;
    program.version = Tag("P100");
    auto& sound = recipe.areas[1];
    if (soundSize)
        sound.data = PatternBytes(*soundSize, 2);
    sound.address = nextSector(program.address, programSize);
    sound.version = Tag("S200");
    auto& map = recipe.areas[2];
    if (mapSize)
        map.data = PatternBytes(*mapSize, 3);
    map.address = nextSector(sound.address, soundSize.value_or(0));
    map.version = Tag("M300");
    recipe.mapEncodeLength = static_cast<std::uint32_t>(mapSize.value_or(0));
    return recipe;
}

std::vector<std::uint8_t> EditedImage(const PackageRecipe& recipe,
                                      const std::function<void(PackageHeader&)>& edit) {
    auto image = BuildPackageImage(recipe);
    // Only the header's leading bytes are parsed, edited and serialized back in place; the area
    // data behind them stays as built.
    std::span<std::uint8_t, kPackageHeaderSize> bytes(image.data(), kPackageHeaderSize);
    auto header = PackageHeader::Parse(bytes);
    edit(header);
    header.Serialize(bytes);
    return image;
}

void SessionTest::ResetSession() {
    package_ = UpdatePackage{};
    // BeginUpdate runs before the field resets, so the values assigned after it are what the test
    // starts from.
    session_.BeginUpdate();
    session_.continuous = false;
    session_.header = PackageHeader{};
    session_.cursor = 0;
    session_.progressBase = 0;
    session_.poll = PollCounters{};
}

std::string SessionTest::WritePackageImage(const std::vector<std::uint8_t>& image) {
    KeyBlock key;
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(i);
    return dir_.Write(kPackageFileName, EncodePackageFile(image, key));
}

}  // namespace updater::testing
