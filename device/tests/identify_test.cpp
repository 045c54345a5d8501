#include <gtest/gtest.h>

#include "app/update_app.h"
#include "app/window_services/recording_window_services.h"
#include "device/commands.h"
#include "device/identify.h"
#include "device/tests/link_fixture.h"

namespace updater {
namespace {

using testing::FakeConnection;

// The package's version text: "V123" "S" "S456" "C" "M789".
constexpr std::array<std::uint8_t, 14> kPackageText = {'V', '1', '2', '3', 'S', 'S', '4',
                                                       '5', '6', 'C', 'M', '7', '8', '9'};

class Page : public IdentifyPage {
  public:
    explicit Page(MessageAnswer answer)
        : services([answer](const MessageRequest&) { return answer; }) {
        std::copy(kPackageText.begin(), kPackageText.end(), version.begin());
    }
    void SetFlashLabel(const std::string& text) override { label = text; }
    WindowServices& Services() override { return services; }
    HidLink& Link() override { return g_link; }
    const PackageVersion& Version() override { return version; }
    void Declined() override { ++declined; }

    RecordingWindowServices services;
    PackageVersion version{};
    std::string label;
    int declined = 0;
};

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

    // Runs IdentifyDevice on `reply`; returns whether the question was asked.
    bool Asks(std::vector<std::uint8_t> reply, MessageAnswer answer = MessageAnswer::Yes) {
        device_->replies.push_back(testing::ReplyReport(reply));
        Page page(answer);
        result_ = IdentifyDevice(page);
        return !page.services.messages().empty();
    }

    std::shared_ptr<FakeConnection> device_;
    std::uint32_t result_ = 0;
};

TEST_F(IdentifyTest, SendsTheIdentifyCommandReport) {
    device_->replies.push_back(testing::ReplyReport(std::vector<std::uint8_t>(64, 0)));
    Page page(MessageAnswer::Yes);
    EXPECT_EQ(IdentifyDevice(page), 64u);
    const std::vector<std::uint8_t> expected = {0,    0xa7, 0x0e, 0x80, 0x00, 0x00, 0x00,
                                                0x01, 0x00, 0x00, 0x00, 0x79, 0x50, 0x71,
                                                0x06, 0x60, 0x06, 0x00, 0x00};
    ASSERT_EQ(device_->written.size(), 1u);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), device_->written[0].begin()));
    EXPECT_TRUE(std::all_of(device_->written[0].begin() + 19, device_->written[0].end(),
                            [](auto b) { return b == 0xCC; }));
}

TEST_F(IdentifyTest, WhenTheQuestionIsAsked) {
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> edit;
        bool asks;
    };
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
        EXPECT_EQ(Asks(reply), c.asks) << c.name;
        EXPECT_EQ(result_, 64u) << c.name;
    }
}

TEST_F(IdentifyTest, QuestionIsSystemModalYesNo) {
    device_->replies.push_back(testing::ReplyReport(SameVersionReply()));
    Page page(MessageAnswer::Yes);
    IdentifyDevice(page);
    const auto messages = page.services.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, kSameVersionQuestion);
    EXPECT_EQ(messages[0].buttons, MessageButtons::YesNo);
    EXPECT_EQ(messages[0].icon, MessageIcon::Exclamation);
    EXPECT_TRUE(messages[0].systemModal);
}

TEST_F(IdentifyTest, NoIsHandedToTheUpdateOnceAndNothingMoreIsSent) {
    device_->replies.push_back(testing::ReplyReport(SameVersionReply()));
    Page page(MessageAnswer::No);
    const auto sent = device_->written.size();
    EXPECT_EQ(IdentifyDevice(page), 0u);
    EXPECT_EQ(page.declined, 1);
    EXPECT_EQ(device_->written.size(), sent + 1);  // the identify command alone
}

TEST_F(IdentifyTest, FailedExchangesAskNothing) {
    // No reply: the read times out.
    Page page(MessageAnswer::No);
    EXPECT_EQ(IdentifyDevice(page), 0u);
    // A short reply leaves position 63 at 0xFF: no check.
    device_->replies.push_back(testing::ReplyReport(SameVersionReply()));
    device_->replyByteCounts.push_back(31);
    EXPECT_EQ(IdentifyDevice(page), 30u);
    g_link.Close();
    EXPECT_EQ(IdentifyDevice(page), 0u);
    EXPECT_TRUE(page.services.messages().empty());
    EXPECT_FALSE(page.services.endStatus());
}

TEST_F(IdentifyTest, FlashChipLookup) {
    struct Case {
        const char* name;
        std::uint8_t position;
        const char* text;  // at position - 5
        const char* label;
    };
    const Case cases[] = {
        {"Winbond 8 MB", 20, "EF16", "Flash:F20"},
        {"lower case", 20, "c213", "Flash:F13"},
        {"at the end of the reply", 64, "EF13", "Flash:F23"},
        {"unknown chip", 20, "1234", ""},
        {"non-hex characters read as 0", 20, "zzzz", ""},
        {"position 5: text at 0..3", 5, "EF15", "Flash:F21"},
        {"position 4: no room", 4, "EF15", ""},
        {"position 65: no lookup", 65, "EF15", ""},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> reply(64, 0xFF);
        if (c.position >= 5 && c.position <= 64) {
            std::copy_n(c.text, 4, reply.begin() + c.position - 5);
        }
        reply[63] = c.position;
        device_->replies.push_back(testing::ReplyReport(reply));
        Page page(MessageAnswer::Yes);
        IdentifyDevice(page);
        EXPECT_EQ(page.label, c.label) << c.name;
    }
}

TEST(HexWord, ReadsFourDigitsMostSignificantFirst) {
    const std::uint8_t text[] = {'E', 'f', '1', '6'};
    EXPECT_EQ(HexWord(text), 0xEF16);
    EXPECT_EQ(HexDigitValue('g'), 0);
    EXPECT_EQ(HexDigitValue('9'), 9);
    EXPECT_EQ(HexDigitValue('A'), 10);
}

}  // namespace
}  // namespace updater
