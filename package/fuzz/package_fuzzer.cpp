// libFuzzer target: the input is a package file, loaded and checked before flashing as the
// updater does it. An input shorter than a key block is taken as the decoded image instead and
// gets a key block of zeros in front; a zero key scrambles nothing, so those inputs reach the
// header and area checks without the fuzzer having to find 1024 key bytes first.
//
// Besides the sanitizers, the target aborts when the loader or the checks break their own
// contract: a failed load must show a message, release the buffers and ask for status 1; a
// successful one must hold the file's bytes behind the key, unscrambled; a refusal shows one
// message and an acceptance none, with the check byte of every present area as the header has it.
//
// The map header is drawn from the tick count, so map images differ from run to run; no
// decision of the loader or the checks depends on their bytes.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/shared_state.h"
#include "app/update_app.h"
#include "app/window_services/recording_window_services.h"
#include "package/package_header.h"
#include "package/package_loader.h"
#include "package/package_validation.h"
#include "package/scramble.h"

namespace {

using namespace updater;

void Expect(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "package_fuzzer: broken contract: %s\n", what);
        std::abort();
    }
}

// One package file per process, rewritten for every input and removed at exit.
const std::string& PackagePath() {
    static const std::string path = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "package_fuzzer-XXXXXX").string();
        const int fd = mkstemp(pattern.data());
        Expect(fd >= 0, "a temporary package file can be created");
        close(fd);
        return pattern;
    }();
    return path;
}

void RemovePackageFile() {
    std::remove(PackagePath().c_str());
}

void WritePackageFile(const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(PackagePath().c_str(), "wb");
    Expect(file != nullptr, "the temporary package file opens");
    if (size < kKeyBlockSize) {
        const KeyBlock zeroKey{};
        Expect(std::fwrite(zeroKey.data(), 1, zeroKey.size(), file) == zeroKey.size(),
               "the key block is written");
    }
    Expect(size == 0 || std::fwrite(data, 1, size, file) == size, "the input is written");
    Expect(std::fclose(file) == 0, "the temporary package file closes");
}

// Whether `image` is the package file's bytes behind the key block, unscrambled byte by byte.
bool IsUnscrambledFile(const std::uint8_t* data, std::size_t size, const std::uint8_t* image,
                       std::size_t imageLength) {
    if (size < kKeyBlockSize) {
        return imageLength == size && (size == 0 || std::memcmp(image, data, size) == 0);
    }
    if (imageLength != size - kKeyBlockSize) {
        return false;
    }
    for (std::size_t p = 0; p < imageLength; ++p) {
        const auto mask = static_cast<std::uint8_t>(data[p % kKeyBlockSize] >> 1);
        if (image[p] != (data[kKeyBlockSize + p] ^ mask)) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    PackagePath();
    std::atexit(RemovePackageFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    WritePackageFile(data, size);
    ResetUpdateState();
    RecordingWindowServices services;
    if (!LoadPackage(services, PackagePaths{PackagePath(), {}})) {
        Expect(!services.messages().empty(), "a failed load shows a message");
        Expect(services.endStatus() == 1, "a failed load ends the process with status 1");
        Expect(!g_app.m_pPackage && !g_app.m_pMapImage, "a failed load releases the buffers");
        ResetUpdateState();
        return 0;
    }
    Expect(!services.endStatus(), "a successful load does not end the process");
    Expect(services.messages().empty(), "a successful load shows no message");
    Expect(IsUnscrambledFile(data, size, g_app.m_pPackage.data(), g_app.m_nPackageLength),
           "the decoded image is the file behind the key block, unscrambled");

    AreaValues lengths;
    AreaValues checksums;
    lengths.fill(kAbsentAreaSize);
    checksums.fill(kAbsentAreaSize);
    std::uint32_t remainingMs = 0;
    const PackageValidation validation =
        ValidatePackageForFlash(services, lengths, checksums, remainingMs);
    const std::size_t shown = services.messages().size();
    if (validation.accepted) {
        Expect(shown == 0, "an accepted package shows no message");
        Expect(validation.areasComputed, "an accepted package has its lengths and checksums");
        for (AreaId id : kAllAreas) {
            const AreaFields area = g_header.area(id);
            Expect(!area.present() ||
                       validation.checkBytes[static_cast<std::size_t>(id)] == area.check,
                   "an accepted package's check bytes match its header");
        }
    } else {
        Expect(shown == 1, "a refused package shows one message");
    }
    ResetUpdateState();
    return 0;
}
