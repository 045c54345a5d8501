/*
 * Checks the command frame encoding against wire bytes worked out by hand, and checks that both
 * arguments come back whole after a round trip. It also checks that each broken part of a report
 * is refused with the ProtocolError that names it, and that the filler after the frame is ignored.
 * A report is report ID 0, then an 18-byte frame, then filler bytes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "emulator/device_frame.h"

namespace updater::emu {
namespace {

TEST(DeviceFrame, IdentifyFrameHasTheWireBytesWorkedOutByHand) {
    const Report report = BuildCommandReport(Command::Identify, 128, 1);
    // Checksum: A7+0E+80+01+79+50+71+06 = 0x276, XOR 0x416 = 0x660.
    const std::vector<std::uint8_t> frame = {0xA7, 0x0E, 0x80, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
                                             0x00, 0x79, 0x50, 0x71, 0x06, 0x60, 0x06, 0x00, 0x00};
    EXPECT_EQ(report[0], 0);
    // Report bytes 1 to 18 are the frame, and byte 0 is the report ID.
    EXPECT_EQ(std::vector<std::uint8_t>(report.begin() + 1, report.begin() + 19), frame);
    for (std::size_t i = 19; i < report.size(); ++i)
        ASSERT_EQ(report[i], 0xCC) << i;
}

TEST(DeviceFrame, ArgumentsComeBackLittleEndianInFull) {
    const auto parsed =
        ParseCommandReport(BuildCommandReport(Command::Over, kModeChangeArg1, kModeChangeArg2));
    ASSERT_TRUE(std::holds_alternative<CommandFrame>(parsed));
    const auto& frame = std::get<CommandFrame>(parsed);
    EXPECT_EQ(frame.command, Command::Over);
    EXPECT_EQ(frame.arg1, 0x2F6B9D41u);
    // Both 32-bit arguments must come back in full, so a parser that dropped or reordered bytes
    // would fail here.
    EXPECT_EQ(frame.arg2, 0xC8E3175Au);
}

struct BrokenReport {
    std::string name;
    std::function<std::vector<std::uint8_t>()> make;
    ProtocolError error;
};

// Copies the report first, so each case edits its own bytes and the good report stays unchanged
// for the next case.
std::vector<std::uint8_t> Edited(const Report& report,
                                 const std::function<void(std::vector<std::uint8_t>&)>& edit) {
    std::vector<std::uint8_t> bytes(report.begin(), report.end());
    edit(bytes);
    return bytes;
}

TEST(DeviceFrame, EachBrokenPartIsNamed) {
    const Report good = BuildCommandReport(Command::Erase, 16, 4);
    // Each case breaks one part of a valid ERASE report. Report offsets are frame offsets plus
    // one, because of the report ID. The case that changes an argument byte leaves the checksum as
    // it was, so the checksum is what catches it.
    const std::vector<BrokenReport> cases = {
        {"short report", [&] { return std::vector<std::uint8_t>(good.begin(), good.end() - 1); },
         ProtocolError::MalformedReport},
        {"report ID 1", [&] { return Edited(good, [](auto& b) { b[0] = 1; }); },
         ProtocolError::MalformedReport},
        {"header length 13", [&] { return Edited(good, [](auto& b) { b[2] = 13; }); },
         ProtocolError::HeaderLength},
        {"magic byte", [&] { return Edited(good, [](auto& b) { b[14] ^= 0x01; }); },
         ProtocolError::Magic},
        {"checksum byte", [&] { return Edited(good, [](auto& b) { b[18] ^= 0x80; }); },
         ProtocolError::Checksum},
        {"argument changed, checksum not", [&] { return Edited(good, [](auto& b) { b[3] = 17; }); },
         ProtocolError::Checksum},
        {"code 0xA0",
         [] {
             // The raw-code overload builds an otherwise valid frame, so the code is the only
             // thing left to refuse.
             const Report r = BuildCommandReport(std::uint8_t{0xA0}, 0, 0);
             return std::vector<std::uint8_t>(r.begin(), r.end());
         },
         ProtocolError::UnknownCommand},
        {"code 0xA8",
         [] {
             const Report r = BuildCommandReport(std::uint8_t{0xA8}, 0, 0);
             return std::vector<std::uint8_t>(r.begin(), r.end());
         },
         ProtocolError::UnknownCommand},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseCommandReport(c.make());
        ASSERT_TRUE(std::holds_alternative<ProtocolError>(parsed)) << c.name;
        EXPECT_EQ(std::get<ProtocolError>(parsed), c.error) << c.name;
    }
}

TEST(DeviceFrame, FillerIsNotPartOfTheFrame) {
    Report report = BuildCommandReport(Command::Identify, 128, 1);
    // Byte 19 is the first filler byte and byte 64 the last. Changing both must still parse.
    report[19] = 0x00;
    report[64] = 0x12;
    EXPECT_TRUE(std::holds_alternative<CommandFrame>(ParseCommandReport(report)));
}

}  // namespace
}  // namespace updater::emu
