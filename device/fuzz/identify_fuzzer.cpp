// libFuzzer target: device identification over g_link against a device whose identify reply
// comes from the input.
//
//   byte 0       the byte count the read transfer reports, taken modulo 71 (0..70): counts
//                below 2 fail the transfer, counts above 65 are the system's to cut
//   byte 1       bit 0: the user answers Yes (set) or No to the same-version question;
//                bit 1: the package's version text is the reply's first 14 bytes, so that the
//                question comes up without the fuzzer having to find 11 matching bytes
//   bytes 2..15  the package's version text when bit 1 is clear
//   bytes 16..   the reply's payload, up to 64 bytes behind report ID 0
//
// Besides the sanitizers (the reply lives in a stack array), the target aborts when
// identification breaks its contract: it returns 0 when the transfer failed and the payload
// count otherwise, or 0 after the user declined; a flash label is "Flash:" and the code of a
// known chip; declining halts the link and asks for status 1, and nothing
// else halts the link.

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
#include "app/update_app.h"
#include "app/window_services/recording_window_services.h"
#include "device/hid_backend.h"
#include "device/hid_link.h"
#include "device/identify.h"

namespace {

using namespace updater;

constexpr std::size_t kHeaderLength = 16;
constexpr std::size_t kVersionAt = 2;
constexpr std::uint32_t kMaxTransferCount = 70;
constexpr std::uint8_t kAnswerYes = 1;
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

class Page final : public IdentifyPage {
  public:
    explicit Page(MessageAnswer answer)
        : services_([answer](const MessageRequest&) { return answer; }) {}

    void SetFlashLabel(const std::string& label) override { labels.push_back(label); }
    WindowServices& Services() override { return services_; }
    HidLink& Link() override { return g_link; }
    const PackageVersion& Version() override { return version; }
    // What the updater does when the user declines.
    void Declined() override {
        g_link.Halt();
        services_.EndProcess(1);
    }
    const RecordingWindowServices& services() const { return services_; }

    std::vector<std::string> labels;
    PackageVersion version{};

  private:
    RecordingWindowServices services_;
};

bool IsKnownChipLabel(const std::string& label) {
    return std::any_of(g_flashChips.begin(), g_flashChips.end(), [&](const FlashChip& chip) {
        return chip.chipId != 0 && label == std::string("Flash:") + chip.code;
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
    g_link.ClearHaltForTesting();
    // No markers: the link goes on as when the system cannot tell.
    g_link.Attach(&backend, nullptr);
    Expect(g_link.Open() == 1, "the device opens");

    const MessageAnswer answer = (flags & kAnswerYes) != 0 ? MessageAnswer::Yes : MessageAnswer::No;
    Page page(answer);
    std::copy_n(version.begin(), std::min(version.size(), kVersionTextLength),
                page.version.begin());
    const std::uint32_t result = IdentifyDevice(page);

    const bool transferred = transferCount >= 2;
    const std::uint32_t count = std::min<std::uint32_t>(transferCount, kReportLength) - 1;
    const bool asked = !page.services().messages().empty();
    const bool declined = asked && answer == MessageAnswer::No;

    Expect(result <= 64, "at most a whole payload is reported");
    Expect(transferred || (result == 0 && !asked && page.labels.empty()),
           "a failed transfer reports nothing and decides nothing");
    Expect(!transferred || result == (declined ? 0 : count),
           "the payload count is returned unless the user declined");
    Expect(page.labels.size() <= 1, "the label is set at most once");
    for (const std::string& label : page.labels)
        Expect(IsKnownChipLabel(label), "the label names a known chip");
    Expect(page.services().messages().size() <= 1, "the question is asked at most once");
    Expect(g_link.halted() == declined, "the link halts exactly when the user declines");
    if (declined) {
        Expect(page.services().endStatus() == 1, "declining ends the process with status 1");
        Expect(!g_link.devicePresent(), "declining closes the device");
    } else {
        Expect(!page.services().endStatus().has_value(), "only declining ends the process");
    }

    g_link.Close();
    g_link.ClearHaltForTesting();
    backend.connection.reset();
    return 0;
}
