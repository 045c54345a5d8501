/*
 * Builds a package file from the pack options. MakeRecipe reads and pads each area file, then
 * parses the addresses, the versions and the map encode length. BuildPackageImage and
 * EncodePackageFile turn that recipe and a key block into the file's bytes. RunPack first checks
 * that the output names no input. It then writes a staging file with a unique name beside the
 * output and inspects it as the updater would. The staging file replaces the output only once it
 * is accepted. Every refusal is thrown as PackError and ends as one stderr line and a failed end.
 */
#include "cli/pack_command.h"

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "cli/number_parsing.h"
#include "cli/output_files.h"
#include "cli/package_inspection.h"
#include "package/flash_layout.h"
#include "package/package_writer.h"
#include "package/whole_file.h"

namespace updater::cli {

namespace {

// Raised for a package that the updater could never accept; the text says why.
struct PackError {
    // RunPack's catch prints this after "pack: " on stderr.
    std::string text;
};

// The whole of an input file, never more than `maxBytes`: a device or a growing file is never
// read without end.
std::vector<std::uint8_t> ReadInput(const std::string& path, std::string_view what,
                                    std::size_t maxBytes) {
    WholeFile file = ReadWholeFile(path, maxBytes);
    switch (file.status) {
        case WholeFileStatus::Read:
            return std::move(file.bytes);
        case WholeFileStatus::CannotOpen:
            throw PackError{fmt::format(
                "cannot open the {} file \"{}\": it is missing, unreadable or not a regular file",
                what, path)};
        case WholeFileStatus::TooLarge:
            throw PackError{fmt::format(
                "the {} file \"{}\" has more than {} (0x{:X}) bytes, the most it can have", what,
                path, maxBytes, maxBytes)};
        case WholeFileStatus::ReadFailed:
            // Goes on to the generic message below, which also covers any status this switch does
            // not list.
            break;
    }
    throw PackError{fmt::format("cannot read the {} file \"{}\"", what, path)};
}

// Whole pages: the device is written 256 bytes at a time, so a partial last page would not be
// written. The padding reads as erased flash.
void PadToWholePages(std::vector<std::uint8_t>& bytes, std::string_view name) {
    // Rounds up to a multiple of kPageSize. With 256-byte pages, 300 bytes become 512, and 512
    // stays 512.
    const std::size_t padded = (bytes.size() + kPageSize - 1) / kPageSize * kPageSize;
    if (padded == bytes.size())
        return;
    std::printf("Padded the %.*s area from %zu to %zu bytes with 0xFF\n",
                static_cast<int>(name.size()), name.data(), bytes.size(), padded);
    bytes.resize(padded, 0xFF);
}

// The first sector boundary after an area; an absent or empty area counts as one byte.
std::uint64_t NextSectorAfter(std::uint64_t address, std::size_t size) {
    // Counting an empty area as one byte keeps each default strictly above its area. With 4 KiB
    // sectors, 0x1800 bytes at 0x10000 end at 0x11800, so the next default is 0x12000; an empty
    // area at 0x10000 ends at 0x10001, giving 0x11000.
    const std::uint64_t end = address + std::max<std::uint64_t>(size, 1);
    return (end + kSectorSize - 1) / kSectorSize * kSectorSize;
}

PackageRecipe MakeRecipe(const PackOptions& options) {
    PackageRecipe recipe;
    // Each area without a given address takes the sector boundary after the area before it,
    // starting at the window start.
    std::uint64_t defaultAddress = kAreaWindowStart;
    for (AreaId id : kAllAreas) {
        const PackAreaOptions& given = options.areas[static_cast<std::size_t>(id)];
        PackageAreaSource& area = recipe.areas[static_cast<std::size_t>(id)];
        const std::string_view name = AreaName(id);
        // Without a file, area.data stays empty, but the area still gets an address and possibly a
        // version.
        if (!given.file.empty()) {
            area.data = ReadInput(given.file, name, kMaxFileSize);
            PadToWholePages(*area.data, name);
        }
        if (!given.address.empty()) {
            const auto address = ParseU32(given.address);
            if (!address) {
                throw PackError{
                    fmt::format("the {} address \"{}\" is not a number", name, given.address)};
            }
            area.address = *address;
        } else {
            // The 64-bit running value is checked before the 32-bit cast, so a default at or past
            // kFlashEnd is refused instead of wrapping.
            if (defaultAddress >= kFlashEnd) {
                throw PackError{fmt::format(
                    "no room for a default {} address below 0x{:08X}; give --{}-address", name,
                    kFlashEnd, name)};
            }
            area.address = static_cast<std::uint32_t>(defaultAddress);
        }
        if (!given.version.empty()) {
            const auto version = ParseVersionTag(given.version);
            if (!version) {
                throw PackError{fmt::format(
                    "the {} version \"{}\" is neither four ASCII characters nor 0x and eight hex "
                    "digits",
                    name, given.version)};
            }
            area.version = *version;
        }
        // Uses the address in force, given or default, so a given address also moves the defaults
        // of later areas.
        defaultAddress = NextSectorAfter(area.address, area.data ? area.data->size() : 0);
    }

    const auto& [program, sound, map] = recipe.areas;
    // A default always lies above the area before it and below kFlashEnd, so this test can fail
    // only through a given address.
    if (!(program.address >= kAreaWindowStart && program.address < sound.address &&
          sound.address < map.address && map.address < kFlashEnd)) {
        throw PackError{fmt::format(
            "the addresses must satisfy 0x{:08X} <= program < sound < map < 0x{:08X} (absent "
            "areas too); got program 0x{:08X}, sound 0x{:08X}, map 0x{:08X}",
            kAreaWindowStart, kFlashEnd, program.address, sound.address, map.address)};
    }
    if (options.mapEncodeLength.empty()) {
        // By default the whole map is scrambled; with no map file that length is zero.
        recipe.mapEncodeLength = map.data ? static_cast<std::uint32_t>(map.data->size()) : 0;
    } else {
        const auto length = ParseU32(options.mapEncodeLength);
        if (!length) {
            throw PackError{fmt::format("the map encode length \"{}\" is not a number",
                                        options.mapEncodeLength)};
        }
        recipe.mapEncodeLength = *length;
    }
    return recipe;
}

KeyBlock MakeKey(const PackOptions& options) {
    // Value-initialised to zeros, which --zero-key returns unchanged.
    KeyBlock key{};
    if (options.zeroKey)
        return key;
    if (!options.keyFile.empty()) {
        // The read is capped at the key size, so a longer file is refused as too large, and only a
        // shorter one reaches the size test.
        const auto bytes = ReadInput(options.keyFile, "key", key.size());
        if (bytes.size() != key.size()) {
            throw PackError{fmt::format("the key file has {} bytes; a key block has exactly {}",
                                        bytes.size(), key.size())};
        }
        std::copy(bytes.begin(), bytes.end(), key.begin());
        return key;
    }
    std::random_device random;
    for (auto& b : key)
        b = static_cast<std::uint8_t>(random());
    return key;
}

// Writes `bytes` to a new file beside `output` that no one else uses, and returns its name.
std::string WriteStagingFile(const std::string& output, const std::vector<std::uint8_t>& bytes) {
    std::random_device random;
    // Tries up to 100 random names. A name already taken is skipped, and any other failure ends
    // the search.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string staging = fmt::format("{}.{:08x}.part", output, random());
        OutputFile file;
        if (!file.CreateNew(staging)) {
            // The exclusive create fails on a taken name too; this test tells that case from a
            // real failure, which is reported with the system's reason.
            if (std::filesystem::exists(staging))
                continue;  // someone else's: never touched
            throw PackError{fmt::format("cannot write beside \"{}\": {}", output, file.error())};
        }
        file.Write(bytes.data(), bytes.size());
        if (!file.Close()) {
            // A failed close can leave a partial file, so it is removed before the error is
            // raised.
            std::filesystem::remove(staging);
            throw PackError{fmt::format("cannot write \"{}\": {}", staging, file.error())};
        }
        return staging;
    }
    throw PackError{fmt::format("cannot find a free name beside \"{}\"", output)};
}

}  // namespace

void AddPackCommand(CLI::App& app, PackOptions& options) {
    auto* pack = app.add_subcommand(
        "pack",
        "Write a package. The present areas follow the header without gaps in the order "
        "program, sound, map. Addresses and versions can be given for absent areas too: they "
        "still take part in the address rule and the version text.");
    const char* names[3] = {"program", "sound", "map"};
    // Index i matches PackOptions::areas, which MakeRecipe indexes by AreaId in program, sound,
    // map order.
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string name = names[i];
        PackAreaOptions& area = options.areas[i];
        auto* file = pack->add_option("--" + name, area.file, "The " + name + " area's bytes");
        auto* address = pack->add_option(
            "--" + name + "-address", area.address,
            i == 0 ? std::string("Flash address of the program area (at least 0x40010000)")
                   : "Flash address (default: the first 4 KiB boundary after the previous "
                     "area; an absent or empty area counts as one byte)");
        auto* version = pack->add_option(
            "--" + name + "-version", area.version,
            i == 0 ? std::string("Version tag: four ASCII characters or 0x and eight hex digits")
                   : "Version tag (default: four zero bytes)");
        // Only the program area must be given in full; sound and map may be absent or only partly
        // described.
        if (i == 0) {
            file->required();
            address->required();
            version->required();
        }
    }
    pack->add_option("--map-encode-length", options.mapEncodeLength,
                     "Leading map bytes the updater scrambles (default: the map's size)");
    auto* key =
        pack->add_option("--key", options.keyFile, "A 1024-byte key block (default: random)");
    auto* zero = pack->add_flag("--zero-key", options.zeroKey, "Use a key block of zero bytes");
    // --key and --zero-key cannot be combined; with neither, MakeKey draws a random block.
    key->excludes(zero);
    pack->add_option("-o,--output", options.output, "The package file to write")->required();
}

CommandEnd RunPack(const PackOptions& options) {
    try {
        const PackageRecipe recipe = MakeRecipe(options);
        const auto image = BuildPackageImage(recipe);
        // Counts the key block as part of the file, and runs before any key is read or drawn.
        if (image.size() + kKeyBlockSize > kMaxFileSize) {
            throw PackError{
                fmt::format("the package would have {} bytes; the updater takes at "
                            "most {} (0x{:X})",
                            image.size() + kKeyBlockSize, kMaxFileSize, kMaxFileSize)};
        }
        const auto file = EncodePackageFile(image, MakeKey(options));

        // OutputClash skips empty paths, so absent areas and a missing key file need no special
        // case.
        const std::vector<NamedInput> inputs = {{"the program file", options.areas[0].file},
                                                {"the sound file", options.areas[1].file},
                                                {"the map file", options.areas[2].file},
                                                {"the key file", options.keyFile}};
        // Checked before anything is written, so a run never overwrites a file it read.
        if (const auto clash = OutputClash(options.output, inputs))
            throw PackError{"the output " + *clash};
        // Written beside the target first and checked as the updater would check it.
        const std::string staging = WriteStagingFile(options.output, file);
        // Inspected with no fixed tick and the default trusted keys.
        const PackageInspection inspection = InspectPackage(staging, std::nullopt);
        if (!inspection.accepted) {
            std::filesystem::remove(staging);
            throw PackError{fmt::format("the updater would refuse this package: \"{}\"",
                                        inspection.message.value_or(""))};
        }
        std::error_code error;
        // Only an accepted package reaches the output name. The error_code overload reports a
        // failure instead of throwing, so the staging file can be removed first.
        std::filesystem::rename(staging, options.output, error);
        if (error) {
            std::filesystem::remove(staging);
            throw PackError{
                fmt::format("cannot write \"{}\": {}", options.output, error.message())};
        }
        // The report shows the output's name, not the staging name it was read from.
        std::fputs(InspectionAsText(options.output, inspection).c_str(), stdout);
        return CommandEnd::Succeeded;
    } catch (const PackError& error) {
        std::fprintf(stderr, "pack: %s\n", error.text.c_str());
        return CommandEnd::Failed;
    }
}

}  // namespace updater::cli
