// libFuzzer target: the input is a package file's bytes, loaded from memory and checked before
// flashing as the updater does it. An input shorter than a key block is taken as the decoded image
// instead and gets a key block of zeros in front; a zero key scrambles nothing, so those inputs
// reach the header and area checks without the fuzzer having to find 1024 key bytes first.
//
// Besides the sanitizers, the target aborts when the loader or the checks break their own
// contract: a failed load must show a message, release the buffers and ask for status 1; a
// successful one must hold the file's bytes behind the key, unscrambled; a refusal shows one
// message and an acceptance none, with the check byte of every present area as the header has it.
//
// The map header is drawn from the tick count, so map images differ from run to run; no
// decision of the loader or the checks depends on their bytes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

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

// The package's bytes: the input, behind a zero key block when it is shorter than one. The
// buffer is kept from input to input.
std::span<const std::uint8_t> PackageBytes(const std::uint8_t* data, std::size_t size) {
    if (size >= kKeyBlockSize)
        return {data, size};
    static std::vector<std::uint8_t> bytes;
    bytes.assign(kKeyBlockSize, 0);
    bytes.insert(bytes.end(), data, data + size);
    return bytes;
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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ResetUpdateState();
    RecordingWindowServices services;
    if (!LoadPackage(services, PackageBytesSource(PackageBytes(data, size)), {})) {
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
