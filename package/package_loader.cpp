#include "package/package_loader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "app/app_directory.h"
#include "app/shared_state.h"
#include "app/update_app.h"
#include "package/flash_layout.h"
#include "package/map_image.h"
#include "package/package_file.h"
#include "package/package_messages.h"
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

bool Fail(WindowServices& services, const char* message) {
    services.ShowMessage(StandardMessage(message));
    g_app.FreeBuffers();
    services.EndProcess(1);
    return false;
}

void BuildPackageVersion() {
    const std::uint8_t* h = g_app.m_pPackage.data();
    g_packageVersion.fill(0);
    std::copy_n(h + 44, 4, g_packageVersion.begin());
    g_packageVersion[4] = 'S';
    std::copy_n(h + 60, 4, g_packageVersion.begin() + 5);
    g_packageVersion[9] = 'C';
    std::copy_n(h + 76, 4, g_packageVersion.begin() + 10);
}

}  // namespace

PackagePaths DefaultPackagePaths() {
    const std::string directory = GetAppDirectory();
    return {directory + kPackageFileName, directory + kReadmeFileName};
}

int DecodePackage(WindowServices& services, const std::string& path, Sha256* digest) {
    g_app.m_nCursor = 0;
    g_app.m_nPackageLength = 0;
    ReadOnlyFile file(path);
    if (!file.isOpen()) {
        services.ShowMessage(StandardMessage(msg::kNoUpdateFile));
        return 0;
    }
    KeyBlock key{};
    const std::size_t keyBytes =
        file.Read(key.data(), key.size());  // a short key: nothing to decode
    if (digest != nullptr)
        digest->Update({key.data(), keyBytes});

    ByteBuffer& image = g_app.m_pPackage;
    AdviseHugePages(image);
    const std::size_t limit =
        image.size() > kBufferSpareBytes ? image.size() - kBufferSpareBytes : 0;
    bool overflow = false;
    for (;;) {
        const std::size_t room = std::min(kDecodeChunk, limit - g_app.m_nCursor);
        if (room == 0) {
            // The buffer is full: the file has grown since it was measured.
            std::uint8_t probe;
            overflow = file.Read(&probe, 1) != 0;
            break;
        }
        std::uint8_t* out = image.data() + g_app.m_nCursor;
        const std::size_t n = file.Read(out, room);
        if (n == 0) {
            break;
        }
        if (digest != nullptr)
            digest->Update({out, n});
        // Every chunk starts at a multiple of 1024, so the key restarts with each block.
        ApplyScramble({out, n}, key);
        g_app.m_nCursor += static_cast<std::uint32_t>(n);
        g_app.m_nPackageLength += static_cast<std::uint32_t>(n);
        if (n < room) {
            break;
        }
    }
    const auto length = file.Length();
    if (overflow || file.failed() || !length ||
        std::uint64_t{g_app.m_nPackageLength} + kKeyBlockSize != *length) {
        services.ShowMessage(StandardMessage(msg::kReadFileError));
        return 0;
    }
    return 1;
}

bool LoadPackage(WindowServices& services, const PackagePaths& paths, const LoadOptions& options) {
    std::uint64_t length = 0;
    {
        ReadOnlyFile file(paths.package);
        if (file.isOpen()) {
            length = file.Length().value_or(0);
        } else {
            services.ShowMessage(StandardMessage(msg::kOpenFileFailed));
        }
    }
    if (g_app.m_pPackage) {
        return Fail(services, msg::kAllocateFailed);
    }
    if (length > kMaxFileSize) {
        services.ShowMessage(StandardMessage(msg::kFileTooLarge));
        services.EndProcess(1);
        return false;
    }
    // Within kMaxFileSize, so it fits a size_t of every system.
    g_app.m_pPackage = ByteBuffer::Allocate(static_cast<std::size_t>(length) + kBufferSpareBytes);
    if (!g_app.m_pPackage) {
        return Fail(services, msg::kAllocateFailed);
    }
    if (DecodePackage(services, paths.package, options.digest) == 0) {
        g_app.FreeBuffers();
        services.EndProcess(1);
        return false;
    }
    // Whatever lies behind the image reads as erased flash.
    std::fill(g_app.m_pPackage.data() + g_app.m_nPackageLength,
              g_app.m_pPackage.data() + g_app.m_pPackage.size(), 0xFF);
    if (g_app.m_nPackageLength < kPackageHeaderSize) {
        return Fail(services, msg::kHeaderOutsideImage);
    }

    BuildPackageVersion();
    g_header = PackageHeader::Parse(std::span<const std::uint8_t, kPackageHeaderSize>(
        g_app.m_pPackage.data(), kPackageHeaderSize));
    std::optional<std::vector<std::string>> readme;
    if (!paths.readme.empty()) {
        readme = ReadTextFileLines(paths.readme);  // a readme that does not open is left out
    }
    services.SetWelcomeText(BuildWelcomeText(readme ? &*readme : nullptr));

    if (g_header.mapSize == kAbsentAreaSize) {
        return true;
    }
    if (g_header.mapSize > kMaxFileSize || g_header.mapAddress > kFlashEnd) {
        return Fail(services, msg::kReadFileInformationFailed);
    }
    if (std::uint64_t{g_header.mapSize} + kMapHeaderSize > kFlashEnd - g_header.mapAddress) {
        return Fail(services, msg::kMapExceedsFlash);
    }
    if (std::uint64_t{g_header.mapOffset} + g_header.mapSize > g_app.m_nPackageLength) {
        return Fail(services, msg::kMapOutsideImage);
    }
    if (g_app.m_pMapImage) {
        return Fail(services, msg::kAllocateMapFailed);
    }
    if (options.mapImageWanted && !options.mapImageWanted()) {
        return true;
    }
    g_app.m_pMapImage = ByteBuffer::Allocate(std::size_t{g_header.mapSize} + kBufferSpareBytes);
    if (!g_app.m_pMapImage) {
        return Fail(services, msg::kAllocateMapFailed);
    }
    std::fill(g_app.m_pMapImage.data() + kMapHeaderSize + g_header.mapSize,
              g_app.m_pMapImage.data() + g_app.m_pMapImage.size(), 0xFF);
    BuildMapImage();
    return true;
}

}  // namespace updater
