#include "package/package_loader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "app/app_directory.h"
#include "package/flash_layout.h"
#include "package/map_image.h"
#include "package/package_messages.h"
#include "package/package_source.h"
#include "package/readme_text.h"
#include "package/scramble.h"

namespace updater {

namespace {

// Decoding reads this much at a time: a multiple of the key block, small enough to stay in
// the cache while it is unscrambled.
constexpr std::size_t kDecodeChunk = 256 * 1024;

// Asks the system to back a large buffer with huge pages. The decoder writes into fresh memory,
// and with ordinary pages the page faults of a large package cost more than reading it. A hint
// only: without it the buffer works as before.
void AdviseHugePages(ByteBuffer& buffer) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::size_t kHugePage = 2 * 1024 * 1024;
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (buffer.size() < kHugePage || pageSize <= 0) {
        return;
    }
    const auto page = static_cast<std::uintptr_t>(pageSize);
    const auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
    const std::uintptr_t first = (begin + page - 1) / page * page;
    const std::uintptr_t last = (begin + buffer.size()) / page * page;
    madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    static_cast<void>(buffer);
#endif
}

void BuildPackageVersion(UpdatePackage& package) {
    const std::uint8_t* h = package.packageImage.data();
    PackageVersion& version = package.version;
    version.fill(0);
    std::copy_n(h + 44, 4, version.begin());
    version[4] = 'S';
    std::copy_n(h + 60, 4, version.begin() + 5);
    version[9] = 'C';
    std::copy_n(h + 76, 4, version.begin() + 10);
}

}  // namespace

PackagePaths PackageWithReadme(const std::string& packagePath) {
    return {packagePath, DirectoryPart(packagePath) + kReadmeFileName};
}

PackagePaths DefaultPackagePaths() {
    return PackageWithReadme(GetAppDirectory() + kPackageFileName);
}

std::optional<std::string> DecodePackage(UpdatePackage& into, const PackageSource& source,
                                         Sha256* digest) {
    std::uint32_t cursor = 0;
    into.packageLength = 0;
    const auto opened = source.Open();
    if (!opened)
        return std::string(msg::kNoUpdateFile);
    PackageReader& file = *opened;
    KeyBlock key{};
    const std::size_t keyBytes =
        file.Read(key.data(), key.size());  // a short key: nothing to decode
    if (digest != nullptr)
        digest->Update({key.data(), keyBytes});

    ByteBuffer& image = into.packageImage;
    AdviseHugePages(image);
    const std::size_t limit =
        image.size() > kBufferSpareBytes ? image.size() - kBufferSpareBytes : 0;
    bool overflow = false;
    for (;;) {
        const std::size_t room = std::min(kDecodeChunk, limit - cursor);
        if (room == 0) {
            // The buffer is full: the file has grown since it was measured.
            std::uint8_t probe;
            overflow = file.Read(&probe, 1) != 0;
            break;
        }
        std::uint8_t* out = image.data() + cursor;
        const std::size_t n = file.Read(out, room);
        if (n == 0) {
            break;
        }
        if (digest != nullptr)
            digest->Update({out, n});
        // Every chunk starts at a multiple of 1024, so the key restarts with each block.
        ApplyScramble({out, n}, key);
        cursor += static_cast<std::uint32_t>(n);
        if (n < room) {
            break;
        }
    }
    into.packageLength = cursor;
    const auto length = file.Length();
    if (overflow || file.failed() || !length ||
        std::uint64_t{into.packageLength} + kKeyBlockSize != *length) {
        return std::string(msg::kReadFileError);
    }
    return std::nullopt;
}

PackageLoad LoadPackage(UpdatePackage& into, const PackagePaths& paths,
                        const LoadOptions& options) {
    return LoadPackage(into, PackageFileSource(paths.package), paths.readme, options);
}

PackageLoad LoadPackage(UpdatePackage& into, const PackageSource& package,
                        const std::string& readmePath, const LoadOptions& options) {
    PackageLoad load;
    auto fail = [&load](std::string message) {
        load.messages.push_back(std::move(message));
        if (!load.welcomeText)
            load.messagesBeforeWelcome = load.messages.size();
        return load;
    };
    std::uint64_t length = 0;
    if (const auto file = package.Open()) {
        length = file->Length().value_or(0);
    } else {
        load.messages.push_back(msg::kOpenFileFailed);
        load.messagesBeforeWelcome = load.messages.size();
    }
    if (into.packageImage)
        return fail(msg::kAllocateFailed);
    if (length > kMaxFileSize)
        return fail(msg::kFileTooLarge);
    // Within kMaxFileSize, so it fits a size_t of every system.
    into.packageImage = ByteBuffer::Allocate(static_cast<std::size_t>(length) + kBufferSpareBytes);
    if (!into.packageImage)
        return fail(msg::kAllocateFailed);
    if (auto failure = DecodePackage(into, package, options.digest))
        return fail(std::move(*failure));
    // Whatever lies behind the image reads as erased flash.
    std::memset(into.packageImage.data() + into.packageLength, 0xFF,
                into.packageImage.size() - into.packageLength);
    if (into.packageLength < kPackageHeaderSize)
        return fail(msg::kHeaderOutsideImage);

    BuildPackageVersion(into);
    into.header = PackageHeader::Parse(std::span<const std::uint8_t, kPackageHeaderSize>(
        into.packageImage.data(), kPackageHeaderSize));
    const PackageHeader& header = into.header;
    std::optional<std::vector<std::string>> readme;
    if (!readmePath.empty()) {
        readme = ReadTextFileLines(readmePath);  // a readme that does not open is left out
    }
    load.welcomeText = BuildWelcomeText(readme ? &*readme : nullptr);

    if (header.mapSize != kAbsentAreaSize) {
        if (header.mapSize > kMaxFileSize || header.mapAddress > kFlashEnd)
            return fail(msg::kReadFileInformationFailed);
        if (std::uint64_t{header.mapSize} + kMapHeaderSize > kFlashEnd - header.mapAddress)
            return fail(msg::kMapExceedsFlash);
        if (std::uint64_t{header.mapOffset} + header.mapSize > into.packageLength)
            return fail(msg::kMapOutsideImage);
        if (into.mapImage)
            return fail(msg::kAllocateMapFailed);
        if (!options.mapImageWanted || options.mapImageWanted(into)) {
            into.mapImage =
                ByteBuffer::Allocate(std::size_t{header.mapSize} + kBufferSpareBytes);
            if (!into.mapImage)
                return fail(msg::kAllocateMapFailed);
            std::memset(into.mapImage.data() + kMapHeaderSize + header.mapSize, 0xFF,
                        into.mapImage.size() - kMapHeaderSize - header.mapSize);
            BuildMapImage(into);
        }
    }
    load.loaded = true;
    return load;
}

}  // namespace updater
