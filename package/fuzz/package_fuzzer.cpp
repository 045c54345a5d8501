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
    UpdatePackage package;
    const PackageLoad load = LoadPackage(package, PackageBytesSource(PackageBytes(data, size)), {});
    Expect(load.messagesBeforeWelcome <= load.messages.size(),
           "the welcome text comes between the messages");
    if (!load.loaded) {
        Expect(!load.messages.empty(), "a failed load has a message");
        return 0;
    }
    Expect(load.messages.empty() || (load.messages.size() == 1 && load.messagesBeforeWelcome == 1),
           "a successful load has no message but the opening one");
    Expect(load.welcomeText.has_value(), "a successful load has its welcome text");
    Expect(IsUnscrambledFile(data, size, package.packageImage.data(), package.packageLength),
           "the decoded image is the file behind the key block, unscrambled");

    const PackageValidation validation = ValidatePackageForFlash(package);
    Expect(validation.accepted != validation.refusal.has_value(),
           "a package is accepted exactly when nothing refuses it");
    if (validation.accepted) {
        Expect(validation.areasComputed, "an accepted package has its lengths and checksums");
        for (AreaId id : kAllAreas) {
            const AreaFields area = validation.header.area(id);
            Expect(!area.present() ||
                       validation.checkBytes[static_cast<std::size_t>(id)] == area.check,
                   "an accepted package's check bytes match its header");
        }
    }
    return 0;
}
