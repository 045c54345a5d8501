// The host's frames (device/) and the emulator's parser (emulator/) are written apart on
// purpose; this pins both to the same wire bytes, so that a change to one side fails here.

#include <gtest/gtest.h>

#include <algorithm>
#include <variant>

#include "device/command_frame.h"
#include "device/hid_link.h"
#include "emulator/device_frame.h"
#include "emulator/emulated_device.h"

namespace updater {
namespace {

TEST(WireConstants, HostAndEmulatorAgreeOnEveryByte) {
    const std::pair<std::uint8_t, emu::Command> codes[] = {
        {kCmdErase, emu::Command::Erase},
        {kCmdReadBack, emu::Command::ReadBack},
        {kCmdWrite, emu::Command::Write},
        {kCmdOver, emu::Command::Over},
        {kCmdEnterUpdate, emu::Command::EnterUpdate},
        {kCmdLayout, emu::Command::Layout},
        {kCmdIdentify, emu::Command::Identify},
    };
    for (const auto& [host, device] : codes)
        EXPECT_EQ(host, static_cast<std::uint8_t>(device));
    EXPECT_EQ(std::size(codes), emu::kCommandCount);
    EXPECT_EQ(kFrameHeaderLength, emu::kFrameHeaderLength);
    EXPECT_EQ(kFrameSize, emu::kFrameLength);
    EXPECT_EQ(kFrameMagic, emu::kFrameMagic);
    EXPECT_EQ(kUpdateModeCode1, emu::kModeChangeArg1);
    EXPECT_EQ(kUpdateModeCode2, emu::kModeChangeArg2);
    EXPECT_EQ(kReportFiller, emu::kFrameFiller);
    const emu::DeviceConfig device;
    EXPECT_EQ(device.vendorId, kDeviceVendorId);
    EXPECT_EQ(device.productId, kDeviceProductId);
}

// A frame as the host puts it into a report reads back on the device as the same command with
// the same arguments, and the emulator's own encoding of it is the same 65 bytes.
TEST(WireConstants, AHostReportIsTheEmulatorsReport) {
    for (const std::uint8_t code : {kCmdErase, kCmdWrite, kCmdEnterUpdate, kCmdIdentify}) {
        SCOPED_TRACE(static_cast<int>(code));
        emu::Report report;
        report.fill(kReportFiller);
        report[0] = 0;
        const FrameBytes frame = CommandFrame::Make(code, kUpdateModeCode1, 0x01020304).Serialize();
        std::copy(frame.begin(), frame.end(), report.begin() + 1);

        const auto parsed = emu::ParseCommandReport(report);
        ASSERT_TRUE(std::holds_alternative<emu::CommandFrame>(parsed));
        const auto& read = std::get<emu::CommandFrame>(parsed);
        EXPECT_EQ(static_cast<std::uint8_t>(read.command), code);
        EXPECT_EQ(read.arg1, kUpdateModeCode1);
        EXPECT_EQ(read.arg2, 0x01020304u);
        EXPECT_EQ(emu::BuildCommandReport(code, kUpdateModeCode1, 0x01020304), report);
    }
}

}  // namespace
}  // namespace updater
