/*
 * Checks ParseIdentifyReply, which turns a 64-byte identify reply into version text and a chip ID,
 * and QueryIdentity, which sends one identify command over the link and reads one reply. Reply
 * builds each reply with its last byte as the position n that places the chip text, and the table
 * cases trace how n gates both fields. QueryIdentityTest runs on the fake link of LinkTest, so the
 * queued replies and a replaced write outcome decide each status.
 */
#include <gtest/gtest.h>

#include "device/identify_reply.h"
#include "device/tests/link_fixture.h"

namespace updater {
namespace {

// A reply of `text` from position 0, the chip text ending at n - 2, position byte n.
IdentifyReplyBytes Reply(const std::string& text, const std::string& chip, std::uint8_t n) {
    // Every byte the helper does not set stays 0xFF, so a chip read from an unset place meets
    // non-hex filler.
    IdentifyReplyBytes reply;
    reply.fill(0xFF);
    std::copy(text.begin(), text.end(), reply.begin());
    // The four chip characters end at n - 2, so n = 20 puts them at 15..18; outside 5..64 nothing
    // is placed.
    if (n >= 5 && n <= 64)
        std::copy(chip.begin(), chip.end(), reply.begin() + (n - 5));
    reply[63] = n;
    return reply;
}

TEST(IdentifyReply, ReadsTheVersionTextAndChipIdWhereTheReplyHasThem) {
    struct Case {
        const char* what;
        IdentifyReplyBytes reply;
        std::string version;
        std::uint16_t chipId;
    };
    // With an empty chip the text itself is read as the chip: n = 14 takes positions 9..12 of
    // "P100S0200C0300", "C030", and n = 13 takes 8..11, "0C03". The last case expects byte 0x01
    // and the backslash to come back written as \x01 and \x5C.
    const Case cases[] = {
        {"a full reply", Reply("P100S0200C0300", "EF16", 20), "P100S0200C0300", 0xEF16},
        {"lower-case chip digits", Reply("P100S0200C0300", "c2a5", 20), "P100S0200C0300", 0xC2A5},
        {"n = 14: the least with a version", Reply("P100S0200C0300", "", 14), "P100S0200C0300",
         0xC030},
        {"n = 13: no version", Reply("P100S0200C0300", "", 13), "", 0x0C03},
        {"no P: no version", Reply("p100S0200C0300", "EF16", 20), "", 0xEF16},
        {"a chip that is not hex", Reply("P100S0200C0300", "EFGH", 20), "P100S0200C0300", 0},
        {"n = 64: the chip up to position 62", Reply("P100S0200C0300", "EF13", 64),
         "P100S0200C0300", 0xEF13},
        {"n = 65: nothing", Reply("P100S0200C0300", "EF16", 65), "", 0},
        {"n = 4: no room for a chip", Reply("P", "", 4), "", 0},
        {"a short reply: n stays 0xFF", Reply("P100S0200C0300", "", 0xFF), "", 0},
        {"bytes that are not text", Reply(std::string("P\x01\\0S0200C0300", 14), "", 20),
         "P\\x01\\x5C0S0200C0300", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DeviceIdentity identity = ParseIdentifyReply(c.reply);
        EXPECT_EQ(identity.version, c.version);
        EXPECT_EQ(identity.chipId, c.chipId);
    }
}

class QueryIdentityTest : public testing::LinkTest {};

// One command out, one reply in, nothing else: no question, no mode switch.
TEST_F(QueryIdentityTest, SendsTheIdentifyCommandAloneAndReadsItsReply) {
    const auto device = OpenDevice();
    const IdentifyReplyBytes reply = Reply("P100S0200C0300", "EF16", 20);
    device->replies.push_back(testing::ReplyReport({reply.begin(), reply.end()}));

    const IdentifyAnswer answer = QueryIdentity(link_);
    EXPECT_EQ(answer.status, IdentifyStatus::Answered);
    EXPECT_EQ(answer.identity, (DeviceIdentity{"P100S0200C0300", 0xEF16, {}}));
    ASSERT_EQ(device->written.size(), 1u);
    // Byte 1 of the written report holds the command, after byte 0.
    EXPECT_EQ(device->written[0][1], 0xA7);  // kCmdIdentify
}

TEST_F(QueryIdentityTest, TellsAMissingDeviceFromOneThatDoesNotAnswer) {
    EXPECT_EQ(QueryIdentity(link_).status, IdentifyStatus::NoDevice);
    const auto device = OpenDevice();  // no reply queued: the read times out
    // This call differs from the first only in the link being open, which is what separates
    // NoDevice from NoReply.
    EXPECT_EQ(QueryIdentity(link_).status, IdentifyStatus::NoReply);
    device->writeOutcome = [](std::size_t, std::size_t) {
        return TransferResult{TransferStatus::Failed, 0};
    };
    EXPECT_EQ(QueryIdentity(link_).status, IdentifyStatus::NotSent);
}

}  // namespace
}  // namespace updater
