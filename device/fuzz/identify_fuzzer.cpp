// libFuzzer target: device identification over a link against a device whose identify reply
// comes from the input.
//
//   byte 0       the byte count the read transfer reports, taken modulo 71 (0..70): counts
//                below 2 fail the transfer, counts above 65 are the system's to cut
//   byte 1       bit 1: the package's version text is the reply's first 14 bytes, so that the
//                same version comes up without the fuzzer having to find 11 matching bytes
//   bytes 2..15  the package's version text when bit 1 is clear
//   bytes 16..   the reply's payload, up to 64 bytes behind report ID 0
//
// Besides the sanitizers (the reply lives in a stack array), the target aborts when
// identification breaks its contract: it reports 0 bytes when the transfer failed and the
// payload count otherwise; a failed transfer decides nothing; a flash code is that of a known
// chip; a version text shows the reply's 14 version bytes in printable characters, each byte as
// itself or as \xNN; nothing halts or closes the link.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/clock.h"
#include "app/clock/virtual_clock.h"
#include "device/hid_backend.h"
#include "device/hid_link.h"
#include "device/identify.h"

namespace {

using namespace updater;

constexpr std::size_t kHeaderLength = 16;
constexpr std::size_t kVersionAt = 2;
constexpr std::uint32_t kMaxTransferCount = 70;
constexpr std::uint8_t kVersionFromReply = 2;

void Expect(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "identify_fuzzer: broken contract: %s\n", what);
        std::abort();
    }
}

// The device: takes every report and answers each read with the scripted reply and count.
class ScriptedConnection final : public HidConnection {
  public:
    ScriptedConnection(std::vector<std::uint8_t> reply, std::uint32_t count)
        : reply_(std::move(reply)), count_(count) {}

    std::optional<HidAttributes> GetAttributes() override {
        return HidAttributes{kDeviceVendorId, kDeviceProductId};
    }
    TransferResult Write(std::span<const std::uint8_t> report, std::uint32_t,
                         StopSignal&) override {
        return {TransferStatus::Done, static_cast<std::uint32_t>(report.size())};
    }
    TransferResult Read(std::span<std::uint8_t> report, std::uint32_t, StopSignal&) override {
        std::copy_n(reply_.begin(), std::min(reply_.size(), report.size()), report.begin());
        return {TransferStatus::Done, count_};
    }

  private:
    std::vector<std::uint8_t> reply_;
    std::uint32_t count_;
};

class ScriptedBackend final : public HidBackend {
  public:
    std::optional<std::vector<HidInterface>> EnumerateInterfaces() override {
        return std::vector<HidInterface>{{"fuzz:0", ""}};
    }
    std::shared_ptr<HidConnection> Open(const std::string&) override { return connection; }

    std::shared_ptr<HidConnection> connection;
};

// The number of bytes a version text shows: each as itself, or as \xNN; nullopt when the text
// is not of that form.
std::optional<std::size_t> BytesShown(const std::string& text) {
    const auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < text.size(); ++bytes) {
        if (text[i] != '\\') {
            ++i;
            continue;
        }
        if (i + 3 >= text.size() || text[i + 1] != 'x' || !isHex(text[i + 2]) ||
            !isHex(text[i + 3]))
            return std::nullopt;
        i += 4;
    }
    return bytes;
}

bool IsKnownChipCode(const std::string& code) {
    return std::any_of(kFlashChips.begin(), kFlashChips.end(), [&](const FlashChip& chip) {
        return chip.chipId != 0 && code == chip.code;
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeaderLength)
        return 0;
    // Opening closes the connection before, which pauses: in virtual time that costs nothing.
    static VirtualClock clock;
    static const ScopedClock scope(clock);
    static ScriptedBackend backend;

    const std::uint32_t transferCount = data[0] % (kMaxTransferCount + 1);
    const std::uint8_t flags = data[1];
    const auto payload =
        std::span(data + kHeaderLength, std::min<std::size_t>(size - kHeaderLength, 64));
    std::vector<std::uint8_t> reply{0};
    reply.insert(reply.end(), payload.begin(), payload.end());

    const auto version = (flags & kVersionFromReply) != 0
                             ? payload
                             : std::span(data + kVersionAt, kVersionTextLength);

    backend.connection = std::make_shared<ScriptedConnection>(std::move(reply), transferCount);
    HidLink link;
    // No markers: the link goes on as when the system cannot tell.
    link.Attach(&backend, nullptr);
    Expect(link.Open() == 1, "the device opens");

    PackageVersion packageVersion{};
    std::copy_n(version.begin(), std::min(version.size(), kVersionTextLength),
                packageVersion.begin());
    const Identification result = IdentifyDevice(link, packageVersion);

    const bool transferred = transferCount >= 2;
    const std::uint32_t count = std::min<std::uint32_t>(transferCount, kReportLength) - 1;
    Expect(result.bytes <= 64, "at most a whole payload is reported");
    Expect(transferred || (result.bytes == 0 && !result.sameVersion &&
                           result.identity.flashCode.empty() && result.identity.version.empty()),
           "a failed transfer reports nothing and decides nothing");
    Expect(!transferred || result.bytes == count, "the payload count is returned");
    Expect(result.identity.flashCode.empty() || IsKnownChipCode(result.identity.flashCode),
           "the flash code is a known chip's");
    Expect(result.identity.version.empty() ||
               BytesShown(result.identity.version) == std::optional<std::size_t>(14),
           "a version text shows 14 bytes");
    Expect(std::all_of(result.identity.version.begin(), result.identity.version.end(),
                       [](char c) { return c >= 0x20 && c < 0x7F; }),
           "a version text is printable");
    Expect(!result.sameVersion || !result.identity.version.empty(),
           "the same version has a version text");
    Expect(!link.halted() && link.devicePresent() == 1, "identification leaves the link open");

    link.Close();
    link.Attach(nullptr, nullptr);
    backend.connection.reset();
    return 0;
}
