/*
 * Drives EmulatedDevice directly through HandleOutput and TakeReply, finishing each requested
 * reset at once. The tests cover flash semantics, the layout block, read-back, refused frames,
 * mode changes, the identify reply and the injected faults. Most tests run in update mode through
 * UpdateModeTest, whose SetUp sends EnterUpdate and completes the reset before the test body runs.
 * A write is one WRITE frame followed by data reports of kPayloadLength bytes, four per 256-byte
 * page. Flash contents are checked through flashMemory().Read rather than a full image.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "emulator/device_frame.h"
#include "emulator/emulated_device.h"

namespace updater::emu {
namespace {

// Byte i is i*31+seed, wrapping modulo 256, so two seeds give two different patterns of the same
// length.
std::vector<std::uint8_t> Pattern(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 31 + seed);
    return bytes;
}

// Sums the frames taken across all commands. The vanish test compares this sum with reportsIn.
std::uint64_t AcceptedFrames(const DeviceCounters& counters) {
    return std::accumulate(counters.framesByCommand.begin(), counters.framesByCommand.end(),
                           std::uint64_t{0});
}

// Talks to the model directly, as the bus does, with the reset finished at once.
// The fixture's parts are the tests' own, named as the tests use them.
struct DeviceTest : ::testing::Test {
    void Send(const Report& report) { device.HandleOutput(report); }
    void Send(Command command, std::uint32_t arg1, std::uint32_t arg2) {
        Send(BuildCommandReport(command, arg1, arg2));
    }
    // Asserts that the mode change asked for a reset, then finishes the reset at once, as the bus
    // would after the reset time. An ASSERT failure inside this void helper returns only from the
    // helper, not from the test.
    void ChangeMode(Command command) {
        Send(command, kModeChangeArg1, kModeChangeArg2);
        ASSERT_TRUE(device.TakeResetRequest());
        device.CompleteReset();
    }
    // Writes `bytes` (a whole number of pages) from `page` on.
    void WritePages(std::uint32_t page, const std::vector<std::uint8_t>& bytes) {
        // The frame's count is the number of whole pages in bytes. The loop then sends
        // bytes.size()/kPayloadLength data reports, for example 2 pages of 256 bytes as 8 reports
        // of 64.
        Send(Command::Write, page, static_cast<std::uint32_t>(bytes.size() / kPageSize));
        for (std::size_t at = 0; at < bytes.size(); at += kPayloadLength)
            Send(BuildDataReport(std::span(bytes).subspan(at, kPayloadLength)));
    }
    // Reads through the sparse flash, so unwritten regions read as 0xFF without building the 8 MiB
    // image.
    std::vector<std::uint8_t> FlashAt(std::size_t offset, std::size_t n) const {
        std::vector<std::uint8_t> bytes(n);
        device.flashMemory().Read(static_cast<std::uint32_t>(offset), bytes);
        return bytes;
    }
    // Drains the reply queue in the order TakeReply hands the replies out.
    std::vector<std::vector<std::uint8_t>> TakeAllReplies() {
        std::vector<std::vector<std::uint8_t>> replies;
        while (auto reply = device.TakeReply())
            replies.push_back(*reply);
        return replies;
    }

    EmulatedDevice device;
};

class UpdateModeTest : public DeviceTest {
  protected:
    // Every UpdateModeTest starts after a completed EnterUpdate, so its counters already hold one
    // mode-change frame and one reset.
    void SetUp() override { ChangeMode(Command::EnterUpdate); }
};

TEST_F(UpdateModeTest, WriteWithoutEraseOnlyClearsBits) {
    const auto first = Pattern(2 * kPageSize, 1);
    const auto second = Pattern(2 * kPageSize, 77);
    WritePages(10, first);
    EXPECT_EQ(FlashAt(10 * kPageSize, first.size()), first);

    // Writing over written pages without an erase ANDs the old and new bytes, as NOR flash does.
    WritePages(10, second);
    std::vector<std::uint8_t> anded(first.size());
    for (std::size_t i = 0; i < anded.size(); ++i)
        anded[i] = static_cast<std::uint8_t>(first[i] & second[i]);
    EXPECT_EQ(FlashAt(10 * kPageSize, anded.size()), anded);
    // Guards the check above: if the AND happened to equal second, an overwrite that simply
    // replaced the bytes would pass unnoticed.
    EXPECT_NE(anded, second);

    // The arguments are first sector and sector count. With 4096-byte sectors and 256-byte pages,
    // sector 0 holds pages 10 and 11.
    Send(Command::Erase, 0, 1);  // pages 0..15
    WritePages(10, second);
    EXPECT_EQ(FlashAt(10 * kPageSize, second.size()), second);
    // Three WritePages calls of two pages each make 6 pages.
    EXPECT_EQ(device.counters().pagesWritten, 6u);
    EXPECT_EQ(device.counters().protocolErrors, 0u);
}

TEST_F(UpdateModeTest, WriteTouchesOnlyItsPagesAndTakesFramesAsData) {
    // The third data report is a valid identify frame: while data is expected it is data.
    const Report identify = BuildCommandReport(Command::Identify, kBlockUnitArg, 1);
    std::vector<std::uint8_t> page = Pattern(kPageSize, 5);
    std::copy(identify.begin() + 1, identify.end(), page.begin() + 2 * kPayloadLength);
    // The last page also checks that a WRITE reaching the end of the flash is accepted.
    WritePages(kPageCount - 1, page);  // the very last page

    EXPECT_EQ(FlashAt((kPageCount - 1) * kPageSize, kPageSize), page);
    EXPECT_EQ(FlashAt((kPageCount - 2) * kPageSize, kPageSize),
              std::vector<std::uint8_t>(kPageSize, 0xFF));
    // No reply means the embedded identify frame was never answered as a command.
    EXPECT_FALSE(device.HasReply());
    EXPECT_EQ(device.counters().dataReports, 4u);
    EXPECT_EQ(device.counters().framesByCommand[CommandIndex(Command::Identify)], 0u);
}

TEST_F(UpdateModeTest, LayoutBlockIsKeptOnlyOnceComplete) {
    const auto block = Pattern(kLayoutBlockSize, 9);
    Send(Command::Layout, kBlockUnitArg, 1);
    // The condition skips the report that would end at the block's end, so only the last report is
    // held back and the layout must still be absent.
    for (std::size_t at = 0; at + kPayloadLength < block.size(); at += kPayloadLength)
        Send(BuildDataReport(std::span(block).subspan(at, kPayloadLength)));
    EXPECT_FALSE(device.layout().has_value());

    // last(kPayloadLength) is the final report's worth of bytes, which completes the block.
    Send(BuildDataReport(std::span(block).last(kPayloadLength)));
    ASSERT_TRUE(device.layout().has_value());
    EXPECT_TRUE(std::equal(block.begin(), block.end(), device.layout()->begin()));
    // The flash is not where the layout goes.
    EXPECT_EQ(FlashAt(0, kLayoutBlockSize), std::vector<std::uint8_t>(kLayoutBlockSize, 0xFF));
}

TEST_F(UpdateModeTest, ReadBackSendsTheStartOfTheLastErasedSector) {
    // The page written below is the first page of sector 6, the last sector this erase covers.
    // That page is what read-back is expected to return.
    Send(Command::Erase, 4, 3);  // sectors 4, 5, 6
    const auto data = Pattern(kPageSize, 3);
    WritePages(6 * kSectorSize / kPageSize, data);
    // One block in kBlockUnitArg units comes back as four replies of 64 payload bytes, which is
    // one page.
    Send(Command::ReadBack, kBlockUnitArg, 1);

    const auto replies = TakeAllReplies();
    ASSERT_EQ(replies.size(), 4u);
    std::vector<std::uint8_t> payloads;
    for (const auto& reply : replies) {
        ASSERT_EQ(reply.size(), kReportLength);
        EXPECT_EQ(reply[0], 0);
        // Byte 0 is the report ID, so only bytes 1 to 64 are payload.
        payloads.insert(payloads.end(), reply.begin() + 1, reply.end());
    }
    EXPECT_EQ(payloads, data);
    EXPECT_EQ(device.counters().sectorsErased, 3u);
}

// Erases and BlankAgain skip the sectors never written: what they leave must still be all 1s.
TEST_F(UpdateModeTest, ErasesAndBlankAgainLeaveNoWrittenBitBehind) {
    const auto data = Pattern(kSectorSize, 11);
    // The last sector is included so that the upper end of the flash is covered as well.
    const std::uint32_t sectors[] = {0, 7, 8, kSectorCount - 1};
    for (std::uint32_t sector : sectors)
        WritePages(sector * kSectorSize / kPageSize, data);
    Send(Command::Erase, 7, 2);  // one sector written, one never
    EXPECT_EQ(FlashAt(7 * kSectorSize, 2 * kSectorSize),
              std::vector<std::uint8_t>(2 * kSectorSize, 0xFF));
    // Sector 0 lies outside the erase and keeps its data.
    EXPECT_EQ(FlashAt(0, kSectorSize), data);
    // Written again after its erase, a sector needs the next erase as much as the first.
    WritePages(7 * kSectorSize / kPageSize, data);
    // Layout and read-back must not take flash memory, so the count below stays at the sectors
    // that were written.
    Send(Command::Layout, kBlockUnitArg, 1);
    Send(Command::ReadBack, kBlockUnitArg, 1);

    EXPECT_EQ(device.flashMemory().heldSectors(), 3u);  // 0, 7 written again, the last

    // After BlankAgain the device must match a freshly built one in flash, mode, layout, replies,
    // counters and busy time.
    device.BlankAgain();
    const EmulatedDevice fresh;
    EXPECT_EQ(fresh.flashMemory().heldSectors(), 0u);
    EXPECT_EQ(device.flashMemory().heldSectors(), 0u);
    // flash() is compared byte for byte, so sectors without memory in either device count as 0xFF
    // on both sides.
    EXPECT_TRUE(device.flash() == fresh.flash());
    EXPECT_EQ(device.mode(), DeviceMode::Normal);
    EXPECT_FALSE(device.layout().has_value());
    EXPECT_FALSE(device.HasReply());
    EXPECT_EQ(device.counters().reportsIn, 0u);
    EXPECT_EQ(device.TakeBusyMs(), 0u);
    // Nothing half-received is taken for data: the next report is a frame again.
    Send(Command::Identify, kBlockUnitArg, 1);
    EXPECT_EQ(device.counters().framesByCommand[CommandIndex(Command::Identify)], 1u);
}

struct RefusedReport {
    std::string name;
    Report report;
    ProtocolError error;
};

TEST_F(UpdateModeTest, RefusedReportsAreCountedAndChangeNothing) {
    // Every broken report starts as a valid ERASE of sector 0. If one were wrongly taken, it would
    // visibly wipe the page written at 0.
    Report badLength = BuildCommandReport(Command::Erase, 0, 1);
    badLength[2] = 15;
    Report badMagic = BuildCommandReport(Command::Erase, 0, 1);
    badMagic[11] = 0x78;
    Report badChecksum = BuildCommandReport(Command::Erase, 0, 1);
    badChecksum[15] ^= 0x01;
    Report reportId = BuildCommandReport(Command::Erase, 0, 1);
    reportId[0] = 2;

    // Each case differs from a valid frame in one part only. For "count wraps", 1 + 0xFFFFFFFF is
    // 0 in 32 bits, and it must still be refused as out of range.
    const std::vector<RefusedReport> cases = {
        {"header length", badLength, ProtocolError::HeaderLength},
        {"magic", badMagic, ProtocolError::Magic},
        {"checksum", badChecksum, ProtocolError::Checksum},
        {"report ID", reportId, ProtocolError::MalformedReport},
        {"unknown code", BuildCommandReport(std::uint8_t{0xB0}, 0, 1),
         ProtocolError::UnknownCommand},
        {"over, wrong first code", BuildCommandReport(Command::Over, 0x2F6B9D40, kModeChangeArg2),
         ProtocolError::BadArguments},
        {"enter, wrong second code", BuildCommandReport(Command::EnterUpdate, kModeChangeArg1, 0),
         ProtocolError::BadArguments},
        {"erase past the end", BuildCommandReport(Command::Erase, kSectorCount - 1, 2),
         ProtocolError::OutOfRange},
        {"erase of no sectors", BuildCommandReport(Command::Erase, 0, 0),
         ProtocolError::OutOfRange},
        {"erase, count wraps", BuildCommandReport(Command::Erase, 1, 0xFFFFFFFF),
         ProtocolError::OutOfRange},
        {"write past the end", BuildCommandReport(Command::Write, kPageCount, 1),
         ProtocolError::OutOfRange},
        {"read-back of 17 blocks", BuildCommandReport(Command::ReadBack, kBlockUnitArg, 17),
         ProtocolError::BadArguments},
        {"layout of 2 blocks", BuildCommandReport(Command::Layout, kBlockUnitArg, 2),
         ProtocolError::BadArguments},
        {"identify, unit 64", BuildCommandReport(Command::Identify, 64, 1),
         ProtocolError::BadArguments},
    };

    // Written data makes a refused erase visible.
    const auto data = Pattern(kPageSize, 1);
    // Pages at both ends of the flash are written, so an erase past the end or a wrapping erase
    // would hit one of them.
    WritePages(kPageCount - 1, data);
    WritePages(0, data);
    // Each case must add exactly one protocol error and change nothing else.
    const DeviceCounters before = device.counters();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        Send(cases[i].report);
        // The expected count is i + 1 because the errors accumulate across cases.
        EXPECT_EQ(device.counters().protocolErrors, before.protocolErrors + i + 1);
        EXPECT_EQ(device.lastProtocolError(), cases[i].error);
        EXPECT_EQ(device.counters().framesByCommand, before.framesByCommand);
        EXPECT_EQ(device.counters().dataReports, before.dataReports);
        EXPECT_FALSE(device.HasReply());
        // A refused mode change must not request a reset.
        EXPECT_FALSE(device.TakeResetRequest());
        EXPECT_EQ(device.mode(), DeviceMode::Update);
    }
    EXPECT_EQ(FlashAt(0, kPageSize), data);
    EXPECT_EQ(FlashAt((kPageCount - 1) * kPageSize, kPageSize), data);

    // A refused WRITE expects no data: the next report is a frame again.
    Send(Command::Identify, kBlockUnitArg, 1);
    EXPECT_TRUE(device.HasReply());
}

TEST_F(DeviceTest, NormalModeRefusesFlashCommandsButAnswersIdentify) {
    // WRITE is refused too, so the data report sent after it is not taken as data either.
    const std::vector<Report> refused = {
        BuildCommandReport(Command::Erase, 0, 1),
        BuildCommandReport(Command::ReadBack, kBlockUnitArg, 1),
        BuildCommandReport(Command::Write, 0, 1),
        BuildCommandReport(Command::Layout, kBlockUnitArg, 1),
    };
    for (const Report& report : refused) {
        Send(report);
        EXPECT_EQ(device.lastProtocolError(), ProtocolError::NotInUpdateMode);
    }
    // Had the write been taken, these would have been data.
    Send(BuildDataReport(std::vector<std::uint8_t>(kPayloadLength, 0)));
    EXPECT_EQ(device.counters().protocolErrors, refused.size() + 1);
    EXPECT_EQ(device.counters().dataReports, 0u);
    EXPECT_EQ(device.counters().reportsIn, refused.size() + 1);
    EXPECT_FALSE(device.HasReply());
    // The whole 8 MiB image stays erased.
    EXPECT_EQ(device.flash(), std::vector<std::uint8_t>(kEmulatedFlashSize, 0xFF));

    Send(Command::Identify, kBlockUnitArg, 1);
    EXPECT_EQ(TakeAllReplies().size(), 1u);
}

TEST_F(DeviceTest, ModeChangesResetTheDeviceAndDropWhatWasUnderWay) {
    // Its reply is queued, and the mode change below must drop it.
    Send(Command::Identify, kBlockUnitArg, 1);  // left unread
    Send(Command::EnterUpdate, kModeChangeArg1, kModeChangeArg2);
    // resetting() holds until CompleteReset, and during that time the device takes no reports.
    EXPECT_TRUE(device.resetting());
    EXPECT_FALSE(device.HasReply());
    EXPECT_TRUE(device.TakeResetRequest());
    EXPECT_FALSE(device.TakeResetRequest());  // reported once

    const std::uint64_t reportsIn = device.counters().reportsIn;
    Send(Command::Identify, kBlockUnitArg, 1);  // nobody listens during the reset
    EXPECT_EQ(device.counters().reportsIn, reportsIn);

    device.CompleteReset();
    EXPECT_EQ(device.mode(), DeviceMode::Update);
    EXPECT_FALSE(device.HasReply());

    // A one-page WRITE expects four data reports, and the mode-change frame below becomes the
    // first of them.
    Send(Command::Write, 0, 1);
    Send(Command::EnterUpdate, kModeChangeArg1, kModeChangeArg2);  // taken as data: no reset
    ASSERT_FALSE(device.resetting());
    // Three more reports, here with empty payloads, complete the four the page needs, so the Over
    // below is taken as a frame again.
    for (int i = 0; i < 3; ++i)
        Send(BuildDataReport({}));
    ChangeMode(Command::Over);
    EXPECT_EQ(device.mode(), DeviceMode::Normal);
    // One reset comes from the first EnterUpdate and one from Over. The EnterUpdate sent as data
    // adds none.
    EXPECT_EQ(device.counters().resets, 2u);
    EXPECT_EQ(device.counters().protocolErrors, 0u);
}

// The identify reply for a chip text of "AB12" at position byte n; the expected payload is
// worked out here position by position.
struct IdentifyCase {
    // Copied by the device to the last reply byte, 64.
    std::uint8_t n;
    int chipAt;  // first position of the chip text, -1 for nowhere
};

TEST(EmulatedDeviceIdentify, ChipTextFollowsThePositionByte) {
    // The expected start is n-5 for n from 5 to 64. For example, 20 puts the chip text at payload
    // 15 to 18. For n below 5 or above 64 the text is absent.
    const std::vector<IdentifyCase> cases = {
        {20, 15}, {64, 59}, {19, 14}, {5, 0}, {4, -1}, {0, -1}, {65, -1}, {255, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.n));
        DeviceConfig config;
        // The version fills payload 0 to 13. For n = 5 the chip text at payload 0 overwrites its
        // start in the expected reply.
        config.version = {'P', '1', '2', '3', '-', '4', '5', '6', '7', '-', '8', '9', 'A', 'B'};
        config.chipId = "AB12";
        config.positionByte = c.n;
        EmulatedDevice device(config);
        device.HandleOutput(BuildCommandReport(Command::Identify, kBlockUnitArg, 1));
        const auto reply = device.TakeReply();
        ASSERT_TRUE(reply.has_value());

        // Bytes left unfilled are expected to be 0xFF, with report ID 0 first and the position
        // byte last.
        std::vector<std::uint8_t> expected(kReportLength, 0xFF);
        expected[0] = 0;
        std::copy(config.version.begin(), config.version.end(), expected.begin() + 1);
        if (c.chipAt >= 0)
            std::copy(config.chipId.begin(), config.chipId.end(), expected.begin() + 1 + c.chipAt);
        expected[64] = c.n;
        EXPECT_EQ(*reply, expected);
    }
}

TEST(EmulatedDeviceFaults, RepliesAreSpoiledByNumber) {
    DeviceFaults faults;
    // Fault indices count replies from 0: the first reply is cut down to its report ID and the
    // second is corrupted.
    faults.shortReplyAt = 0;
    faults.corruptReplyAt = 1;
    EmulatedDevice device({}, faults);
    const Report identify = BuildCommandReport(Command::Identify, kBlockUnitArg, 1);
    for (int i = 0; i < 3; ++i)
        device.HandleOutput(identify);

    EXPECT_EQ(device.TakeReply(), std::vector<std::uint8_t>{0});
    const auto corrupt = device.TakeReply();
    const auto good = device.TakeReply();
    ASSERT_TRUE(corrupt && good);
    ASSERT_EQ(corrupt->size(), kReportLength);
    EXPECT_EQ((*corrupt)[0], 0);  // the report ID is the system's, not the device's
    for (std::size_t i = 1; i < kReportLength; ++i)
        ASSERT_EQ((*corrupt)[i], static_cast<std::uint8_t>(~(*good)[i])) << i;
    EXPECT_EQ((*good)[1], 'P');
    // Spoiled replies still count as sent.
    EXPECT_EQ(device.counters().reportsOut, 3u);
}

TEST(EmulatedDeviceFaults, SilentDeviceWorksButNeverAnswers) {
    DeviceFaults faults;
    faults.silent = true;
    EmulatedDevice device({}, faults);
    // The mode change still resets the device: a silent device acts on frames while sending
    // nothing.
    device.HandleOutput(BuildCommandReport(Command::EnterUpdate, kModeChangeArg1, kModeChangeArg2));
    device.CompleteReset();
    device.HandleOutput(BuildCommandReport(Command::Erase, 0, 2));
    device.HandleOutput(BuildCommandReport(Command::ReadBack, kBlockUnitArg, 1));
    device.HandleOutput(BuildCommandReport(Command::Identify, kBlockUnitArg, 1));
    EXPECT_FALSE(device.TakeReply().has_value());
    EXPECT_EQ(device.counters().sectorsErased, 2u);
    EXPECT_EQ(device.TakeBusyMs(), 2u * device.config().eraseMsPerSector);
    EXPECT_EQ(device.counters().protocolErrors, 0u);
}

TEST(EmulatedDeviceFaults, VanishCountsReportsBothWays) {
    DeviceFaults faults;
    // Reports are counted in both directions: request 1, reply 2, then request 3 is the last one
    // taken.
    faults.vanishAfterReports = 3;
    EmulatedDevice device({}, faults);
    const Report identify = BuildCommandReport(Command::Identify, kBlockUnitArg, 1);
    device.HandleOutput(identify);
    ASSERT_TRUE(device.TakeReply().has_value());
    device.HandleOutput(identify);  // the third report still gets through
    EXPECT_TRUE(device.vanished());
    EXPECT_FALSE(device.onBus());
    EXPECT_FALSE(device.TakeReply().has_value());
    // After vanishing, the device does not take this fourth report, so reportsIn stays at 2.
    device.HandleOutput(identify);
    const DeviceCounters& counters = device.counters();
    EXPECT_EQ(counters.reportsIn, 2u);
    // Both reports taken were identify frames, so the frame count equals reportsIn.
    EXPECT_EQ(counters.reportsIn, AcceptedFrames(counters));
}

}  // namespace
}  // namespace updater::emu
