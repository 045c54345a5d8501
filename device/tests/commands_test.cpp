/*
 * Runs the device commands (erase, page write, layout, enter-update and over) against a scripted
 * connection and checks the exact 65-byte reports each one writes, the reads it consumes and the
 * time-outs it asks for. The expected reports are built here as report ID 0, then a frame or data,
 * then 0xCC filler. Failure cases are made through the fake's write outcome or by leaving read
 * replies unqueued.
 */
#include <gtest/gtest.h>

#include "device/commands.h"
#include "device/tests/link_fixture.h"

namespace updater {
namespace {

using testing::FakeConnection;
using testing::Report;

// A command report: report ID 0, the frame, 0xCC to the end.
Report CommandReport(std::uint8_t code, std::uint32_t arg1, std::uint32_t arg2) {
    // 65 bytes: the report ID, then 64 payload bytes.
    Report report(65, 0xCC);
    report[0] = 0;
    const auto frame = CommandFrame::Make(code, arg1, arg2).Serialize();
    std::copy(frame.begin(), frame.end(), report.begin() + 1);
    return report;
}

// `data` holds at most 64 bytes, the payload room after the report ID.
Report DataReport(std::span<const std::uint8_t> data) {
    Report report(65, 0xCC);
    report[0] = 0;
    std::copy(data.begin(), data.end(), report.begin() + 1);
    return report;
}

// Records every position the write passes to the progress target, in order.
class Positions : public ProgressTarget {
  public:
    void ReportWriteProgress(std::uint32_t position) override { seen.push_back(position); }
    std::vector<std::uint32_t> seen;
};

class CommandsTest : public testing::LinkTest {
  protected:
    // Queues one full 64-byte reply per read the command is expected to make.
    void QueueReadBack(FakeConnection& device, int reports) {
        for (int i = 0; i < reports; ++i) {
            device.replies.push_back(testing::ReplyReport(std::vector<std::uint8_t>(64, 0xFF)));
        }
    }
};

TEST_F(CommandsTest, EraseSendsEraseAndReadBackThenReadsFourReports) {
    const auto device = OpenDevice();
    QueueReadBack(*device, 5);
    EXPECT_TRUE(EraseSectors(link_, 10, 1));
    ASSERT_EQ(device->written.size(), 2u);
    EXPECT_EQ(device->written[0], CommandReport(kCmdErase, 10, 1));
    EXPECT_EQ(device->written[1], CommandReport(kCmdReadBack, 128, 1));
    // Report byte 15 is frame byte 14, because the report ID shifts the frame by one.
    EXPECT_EQ(device->written[1][15], 0x67);
    EXPECT_EQ(device->replies.size(), 1u);  // exactly four read
    // The first read-back waits for the erase.
    EXPECT_EQ(device->timeouts[2], kReportTimeoutMs + kEraseTimeoutPerSectorMs);
    EXPECT_EQ(device->timeouts[3], kReportTimeoutMs);

    // A sector count of 0 runs the whole exchange and still reads as a failure.
    QueueReadBack(*device, 3);
    // The one reply left over from the first call plus the three queued here make four, and all
    // four are read.
    EXPECT_FALSE(EraseSectors(link_, 16, 0));
    EXPECT_EQ(device->written.size(), 4u);
    EXPECT_TRUE(device->replies.empty());
}

// Three replies for four reads: the fourth read times out and the erase fails. After Close nothing
// is open, so the second call fails as well.
TEST_F(CommandsTest, EraseFailsWhenAReadBackDoesNotCome) {
    const auto device = OpenDevice();
    QueueReadBack(*device, 3);
    EXPECT_FALSE(EraseSectors(link_, 10, 1));
    link_.Close();
    EXPECT_FALSE(EraseSectors(link_, 10, 1));
}

// A 256-byte page fills four 64-byte data reports, so five reports go out: the frame, then the
// four data reports.
TEST_F(CommandsTest, WritePagesSendsTheFrameThenDataReportsWithProgressBeforeEach) {
    const auto device = OpenDevice();
    std::vector<std::uint8_t> page(256);
    for (std::size_t i = 0; i < page.size(); ++i)
        page[i] = static_cast<std::uint8_t>(i);
    Positions progress;
    EXPECT_TRUE(WritePages(link_, &progress, page.data(), 160, 1));
    // Progress comes before each data report, as the byte offset already sent: 0, 64, 128, 192.
    EXPECT_EQ(progress.seen, (std::vector<std::uint32_t>{0, 64, 128, 192}));
    ASSERT_EQ(device->written.size(), 5u);
    EXPECT_EQ(device->written[0], CommandReport(kCmdWrite, 160, 1));
    for (std::size_t r = 0; r < 4; ++r) {
        EXPECT_EQ(device->written[1 + r], DataReport(std::span(page).subspan(64 * r, 64)));
    }

    // No pages: the frame goes out, no data, and the result reads as a failure.
    progress.seen.clear();
    // The frame still goes out, so written grows from 5 to 6.
    EXPECT_FALSE(WritePages(link_, &progress, page.data(), 160, 0));
    EXPECT_EQ(device->written.size(), 6u);
    EXPECT_TRUE(progress.seen.empty());
}

TEST_F(CommandsTest, ShortTransfersNeverReadPastTheData) {
    const auto device = OpenDevice();
    // The system reports 33 bytes for every data report: each carries 32 new bytes.
    device->writeOutcome = [](std::size_t n, std::size_t) {
        // Write 0 is the frame and reports all 65 bytes. Each later write counts 33, which is the
        // report ID plus 32 payload bytes.
        return TransferResult{TransferStatus::Done, n == 0 ? 65u : 33u};
    };
    const std::vector<std::uint8_t> page(256, 0x5A);  // ASan checks the reads
    EXPECT_TRUE(WritePages(link_, nullptr, page.data(), 0, 1));
    // One frame plus 256 / 32 = 8 data reports.
    EXPECT_EQ(device->written.size(), 1u + 8);
    // The last report carries the last 32 bytes and filler.
    EXPECT_EQ(device->written.back()[32], 0x5A);
    EXPECT_EQ(device->written.back()[33], 0xCC);
}

TEST_F(CommandsTest, LayoutBlockCarriesTheThreeStartSectors) {
    const auto device = OpenDevice();
    // The second and third start sectors are 0xFFFF, the same bytes as the block's 0xFF fill. Only
    // bytes 0 and 1 differ: 16 is written as 0x10, 0x00.
    EXPECT_TRUE(SendLayout(link_, 16, 0xFFFF, 0xFFFF));
    ASSERT_EQ(device->written.size(), 5u);
    EXPECT_EQ(device->written[0], CommandReport(kCmdLayout, 128, 1));
    std::vector<std::uint8_t> block(256, 0xFF);
    block[0] = 0x10;
    block[1] = 0x00;
    for (std::size_t r = 0; r < 4; ++r) {
        EXPECT_EQ(device->written[1 + r], DataReport(std::span(block).subspan(64 * r, 64)));
    }
}

TEST_F(CommandsTest, LayoutFailsOnItsThirdDataReportAfterTwoWentOut) {
    const auto device = OpenDevice();
    // Write 0 is the frame. Writes 1 and 2 are data reports that succeed, and write 3, the third
    // data report, fails.
    device->writeOutcome = [](std::size_t n, std::size_t length) {
        return n == 3 ? TransferResult{TransferStatus::Failed, 0}
                      : TransferResult{TransferStatus::Done, static_cast<std::uint32_t>(length)};
    };
    EXPECT_FALSE(SendLayout(link_, 16, 32, 48));
    // The failed write is still recorded by the fake, so four reports are seen and no fourth data
    // report follows.
    EXPECT_EQ(device->written.size(), 4u);
}

TEST_F(CommandsTest, EnterUpdateModeCountsOnlyTheOpenDevice) {
    EXPECT_FALSE(EnterUpdateMode(link_));  // nothing open
    const auto device = OpenDevice();
    // Every write fails, yet the command still reports success. Its result follows only from a
    // device being open.
    device->writeOutcome = [](std::size_t, std::size_t) {
        return TransferResult{TransferStatus::Failed, 0};
    };
    EXPECT_TRUE(EnterUpdateMode(link_));
    ASSERT_EQ(device->written.size(), 1u);
    EXPECT_EQ(device->written[0],
              CommandReport(kCmdEnterUpdate, kUpdateModeCode1, kUpdateModeCode2));
}

TEST_F(CommandsTest, OverClosesTheLinkWhateverHappens) {
    struct Case {
        bool open;
        bool writeFails;
        bool sent;
    };
    // The three cases are open and sent, open with the write failing, and nothing open. Only the
    // first reports the report as sent, and in every case the link ends closed.
    for (const Case c :
         {Case{true, false, true}, Case{true, true, false}, Case{false, false, false}}) {
        std::shared_ptr<FakeConnection> device;
        if (c.open) {
            device = OpenDevice();
            if (c.writeFails) {
                device->writeOutcome = [](std::size_t, std::size_t) {
                    return TransferResult{TransferStatus::Failed, 0};
                };
            }
        }
        EXPECT_EQ(SendOver(link_), c.sent);
        EXPECT_FALSE(link_.devicePresent());
        EXPECT_FALSE(link_.device_.connection());
        if (device) {
            EXPECT_EQ(device->written.at(0),
                      CommandReport(kCmdOver, kUpdateModeCode1, kUpdateModeCode2));
        }
    }
}

}  // namespace
}  // namespace updater
