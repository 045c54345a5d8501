/*
 * Checks IdentifyDevice, which sends the identify command, reads one reply and compares the
 * reply's version text with the package's, returning the byte count, a sameVersion flag and the
 * parsed identity. IdentifyTest opens the fake device in SetUp and queues one reply per Identify
 * call, so written reports pile up across calls within one test. SameVersionReply copies the
 * package text but puts 'P' at byte 0, which the comparison accepts. The tables show which bytes
 * count, how the chip position selects a flash-chip code, and what failed exchanges return.
 */
#include <gtest/gtest.h>

#include "device/commands.h"
#include "device/identify.h"
#include "device/tests/link_fixture.h"

namespace updater {
namespace {

using testing::FakeConnection;

// The package's version text: "V123" "S" "S456" "C" "M789".
constexpr std::array<std::uint8_t, 14> kPackageText = {'V', '1', '2', '3', 'S', 'S', '4',
                                                       '5', '6', 'C', 'M', '7', '8', '9'};

PackageVersion PackageText() {
    PackageVersion version{};
    std::copy(kPackageText.begin(), kPackageText.end(), version.begin());
    return version;
}

// The default position 20 leaves the version text at 0..13 and the position in byte 63; every
// other byte is 0xFF.
std::vector<std::uint8_t> SameVersionReply(std::uint8_t position = 20) {
    std::vector<std::uint8_t> reply(64, 0xFF);
    std::copy(kPackageText.begin(), kPackageText.end(), reply.begin());
    reply[0] = 'P';
    reply[63] = position;
    return reply;
}

class IdentifyTest : public testing::LinkTest {
  protected:
    void SetUp() override {
        LinkTest::SetUp();
        device_ = OpenDevice();
    }

    // Runs IdentifyDevice on `reply`.
    Identification Identify(const std::vector<std::uint8_t>& reply) {
        device_->replies.push_back(testing::ReplyReport(reply));
        return IdentifyDevice(link_, PackageText());
    }

    std::shared_ptr<FakeConnection> device_;
};

// The first 19 bytes of the command report are checked exactly, and every later byte must be 0xCC.
TEST_F(IdentifyTest, SendsTheIdentifyCommandReportAndNothingElse) {
    EXPECT_EQ(Identify(std::vector<std::uint8_t>(64, 0)).bytes, 64u);
    const std::vector<std::uint8_t> expected = {0,    0xa7, 0x0e, 0x80, 0x00, 0x00, 0x00,
                                                0x01, 0x00, 0x00, 0x00, 0x79, 0x50, 0x71,
                                                0x06, 0x60, 0x06, 0x00, 0x00};
    ASSERT_EQ(device_->written.size(), 1u);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), device_->written[0].begin()));
    EXPECT_TRUE(std::all_of(device_->written[0].begin() + 19, device_->written[0].end(),
                            [](auto b) { return b == 0xCC; }));
    // The same version: still only the identify command; the question is the caller's.
    EXPECT_TRUE(Identify(SameVersionReply()).sameVersion);
    // Two calls, two writes: a matching version adds no further report.
    EXPECT_EQ(device_->written.size(), 2u);
}

TEST_F(IdentifyTest, WhenTheVersionCountsAsTheSame) {
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> edit;
        bool same;
    };
    // Positions 14 to 64 allow the comparison. Of the 14 text bytes, 0, 4 and 9 are not compared,
    // while bytes 3, 8 and 13 each are; byte 0 must still be an upper-case 'P'.
    const Case cases[] = {
        {"same version, position 14", [](auto& r) { r[63] = 14; }, true},
        {"position 13", [](auto& r) { r[63] = 13; }, false},
        {"position 64", [](auto& r) { r[63] = 64; }, true},
        {"position 65", [](auto& r) { r[63] = 65; }, false},
        {"differs only at 4 and 9", [](auto& r) { r[4] = 'x', r[9] = 'y'; }, true},
        {"program version's first byte differs", [](auto&) {}, true},  // 'P' against 'V'
        {"lower-case p", [](auto& r) { r[0] = 'p'; }, false},
        {"program field differs", [](auto& r) { r[3] = '4'; }, false},
        {"sound field differs", [](auto& r) { r[8] = '7'; }, false},
        {"map field differs", [](auto& r) { r[13] = '0'; }, false},
    };
    for (const auto& c : cases) {
        auto reply = SameVersionReply();
        c.edit(reply);
        const Identification identification = Identify(reply);
        EXPECT_EQ(identification.sameVersion, c.same) << c.name;
        EXPECT_EQ(identification.bytes, 64u) << c.name;
    }
}

TEST_F(IdentifyTest, TheReplysVersionTextIsKeptPrintable) {
    auto reply = SameVersionReply();
    reply[2] = 0x07;
    // The control byte 0x07 at position 2 comes back as '?', and the leading 'P' stays in the
    // text.
    EXPECT_EQ(Identify(reply).identity.version, "P1?3SS456CM789");
    reply[63] = 13;  // no version fields
    EXPECT_EQ(Identify(reply).identity.version, "");
}

TEST_F(IdentifyTest, FailedExchangesReportNothing) {
    // No reply: the read times out.
    EXPECT_EQ(IdentifyDevice(link_, PackageText()).bytes, 0u);
    // A short reply leaves position 63 at 0xFF: no check.
    device_->replyByteCounts.push_back(31);
    const Identification shortReply = Identify(SameVersionReply());
    EXPECT_EQ(shortReply.bytes, 30u);
    EXPECT_FALSE(shortReply.sameVersion);
    link_.Close();
    const Identification closed = IdentifyDevice(link_, PackageText());
    EXPECT_EQ(closed.bytes, 0u);
    EXPECT_FALSE(closed.sameVersion);
}

TEST_F(IdentifyTest, FlashChipLookup) {
    struct Case {
        const char* name;
        std::uint8_t position;
        const char* text;  // at position - 5
        std::uint16_t chipId;
        const char* code;
    };
    // The chip text sits at position - 5, so position 5 uses bytes 0..3 and position 64 ends it at
    // 62, just before the position byte. An ID with no table entry gives an empty code.
    const Case cases[] = {
        {"Winbond 8 MB", 20, "EF16", 0xEF16, "F20"},
        {"lower case", 20, "c213", 0xC213, "F13"},
        {"at the end of the reply", 64, "EF13", 0xEF13, "F23"},
        {"unknown chip", 20, "1234", 0x1234, ""},
        {"non-hex characters read as 0", 20, "zzzz", 0, ""},
        {"position 5: text at 0..3", 5, "EF15", 0xEF15, "F21"},
        {"position 4: no room", 4, "EF15", 0, ""},
        {"position 65: no lookup", 65, "EF15", 0, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> reply(64, 0xFF);
        // This follows the parser's range, so positions 4 and 65 place no text.
        if (c.position >= 5 && c.position <= 64) {
            std::copy_n(c.text, 4, reply.begin() + c.position - 5);
        }
        reply[63] = c.position;
        const DeviceIdentity identity = Identify(reply).identity;
        EXPECT_EQ(identity.chipId, c.chipId) << c.name;
        EXPECT_EQ(identity.flashCode, c.code) << c.name;
    }
}

TEST(HexWord, ReadsFourDigitsMostSignificantFirst) {
    const std::uint8_t text[] = {'E', 'f', '1', '6'};
    // Upper and lower case read alike, 'E','f','1','6' giving 0xEF16, and a non-hex digit such as
    // 'g' counts as 0.
    EXPECT_EQ(HexWord(text), 0xEF16);
    EXPECT_EQ(HexDigitValue('g'), 0);
    EXPECT_EQ(HexDigitValue('9'), 9);
    EXPECT_EQ(HexDigitValue('A'), 10);
}

}  // namespace
}  // namespace updater
