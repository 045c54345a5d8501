#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/clock.h"
#include "app/clock/virtual_clock.h"
#include "emulator/device_frame.h"
#include "emulator/emulator_bus.h"

namespace updater::emu {
namespace {

using Paths = std::vector<std::string>;

// The fixture's parts are the tests' own, named as the tests use them.
struct EmulatorBusTest : ::testing::Test {
    VirtualClock clock{0};
    ScopedClock scope{clock};
    EmulatorBus bus;
};

TEST_F(EmulatorBusTest, DevicesComeAndGoOnTheirScheduleInSlotOrder) {
    const auto a = bus.Plug(std::make_shared<EmulatedDevice>());
    const auto b = bus.Plug(std::make_shared<EmulatedDevice>(), 100);
    bus.Plug(std::make_shared<EmulatedDevice>(), 50);
    bus.Unplug(a, 200);
    bus.Replug(a, 300);
    bus.Unplug(b, 250);

    struct Step {
        std::uint64_t atMs;
        Paths present;
    };
    const std::vector<Step> steps = {
        {0, {"emu:0"}},
        {49, {"emu:0"}},
        {50, {"emu:0", "emu:2"}},
        {100, {"emu:0", "emu:1", "emu:2"}},
        {200, {"emu:1", "emu:2"}},
        {260, {"emu:2"}},
        {300, {"emu:0", "emu:2"}},
    };
    for (const auto& step : steps) {
        clock.SleepUntil(step.atMs);
        EXPECT_EQ(bus.PresentPaths(), step.present) << "at " << step.atMs;
    }
}

// Whether waiting can still bring a device: one is on the bus, scheduled, or in its reset.
TEST_F(EmulatorBusTest, TellsWhetherADeviceIsOnTheBusOrComing) {
    EXPECT_FALSE(bus.DeviceOnBusOrComing()) << "an empty bus";

    const auto later = bus.Plug(std::make_shared<EmulatedDevice>(), 100);
    EXPECT_TRUE(bus.DeviceOnBusOrComing()) << "one scheduled";
    clock.SleepUntil(100);
    EXPECT_TRUE(bus.DeviceOnBusOrComing()) << "one on the bus";
    bus.Unplug(later, 150);
    clock.SleepUntil(150);
    EXPECT_FALSE(bus.DeviceOnBusOrComing()) << "the only one unplugged";

    DeviceFaults faults;
    faults.vanishAfterReports = 0;
    bus.Plug(std::make_shared<EmulatedDevice>(DeviceConfig{}, faults), 150);
    EXPECT_FALSE(bus.DeviceOnBusOrComing()) << "one that vanished";

    const auto resetting = bus.Plug(std::make_shared<EmulatedDevice>(), 150);
    const auto link = bus.Attach(EmulatorBus::PathOf(resetting));
    ASSERT_TRUE(link);
    bus.Deliver(*link, BuildCommandReport(Command::EnterUpdate, kModeChangeArg1, kModeChangeArg2),
                150);
    EXPECT_EQ(bus.PresentPaths(), Paths{});
    EXPECT_TRUE(bus.DeviceOnBusOrComing()) << "one coming back from its reset";
}

TEST_F(EmulatorBusTest, EventsPassedBetweenLooksStillEndTheSession) {
    const auto slot = bus.Plug(std::make_shared<EmulatedDevice>());
    const auto before = bus.Attach("emu:0");
    ASSERT_TRUE(before.has_value());
    bus.Unplug(slot, 10);
    bus.Replug(slot, 20);
    clock.SleepUntil(30);  // nobody looked while it was away

    EXPECT_FALSE(bus.Attributes(*before).has_value());
    const auto after = bus.Attach("emu:0");
    ASSERT_TRUE(after.has_value());
    EXPECT_TRUE(bus.Attributes(*after).has_value());
}

TEST_F(EmulatorBusTest, OtherDevicesKeepTheirOwnIds) {
    DeviceConfig foreign;
    foreign.vendorId = 0x1234;
    foreign.productId = 0x5678;
    bus.Plug(std::make_shared<EmulatedDevice>(foreign));
    bus.Plug(std::make_shared<EmulatedDevice>());

    const auto other = bus.Attach("emu:0");
    const auto ours = bus.Attach("emu:1");
    ASSERT_TRUE(other && ours);
    const auto otherIds = bus.Attributes(*other);
    const auto ourIds = bus.Attributes(*ours);
    ASSERT_TRUE(otherIds && ourIds);
    EXPECT_EQ(otherIds->vendorId, 0x1234);
    EXPECT_EQ(otherIds->productId, 0x5678);
    EXPECT_EQ(ourIds->vendorId, 0x0416);
    EXPECT_EQ(ourIds->productId, 0xB501);
}

// The slots are the ports of one hub; a port keeps its path whichever device is in it.
TEST_F(EmulatorBusTest, EachSlotIsAHubPortThatCanTakeAReplacementDevice) {
    const auto first = std::make_shared<EmulatedDevice>();
    bus.Plug(first);
    const auto away = bus.Plug(std::make_shared<EmulatedDevice>(), 1000);
    bus.Plug(std::make_shared<EmulatedDevice>());
    EXPECT_EQ(bus.PresentInterfaces(),
              (std::vector<HidInterface>{{"emu:0", "1-1.1"}, {"emu:2", "1-1.3"}}));
    EXPECT_EQ(EmulatorBus::PortOf(away), "1-1.2");

    // A replacement in port 1: the link to the first device dies, the port stays.
    const auto before = bus.Attach("emu:0");
    ASSERT_TRUE(before);
    bus.Unplug(0, 10);
    const auto replacement = std::make_shared<EmulatedDevice>();
    bus.PlugInto(0, replacement, 20);
    // A device plugged into a port beyond the last makes the ports up to it, empty.
    bus.PlugInto(4, std::make_shared<EmulatedDevice>(), 20);
    clock.SleepUntil(20);
    EXPECT_FALSE(bus.Attributes(*before));
    EXPECT_EQ(bus.device(0), replacement);
    EXPECT_EQ(bus.device(3), nullptr);
    EXPECT_EQ(
        bus.PresentInterfaces(),
        (std::vector<HidInterface>{{"emu:0", "1-1.1"}, {"emu:2", "1-1.3"}, {"emu:4", "1-1.5"}}));
    EXPECT_FALSE(bus.Attach("emu:3"));
}

// A device that comes back from its reset in another port: its own port is empty from its
// reset on, the other one has it once the reset time is over.
TEST_F(EmulatorBusTest, ADeviceCanComeBackFromItsResetInAnotherPort) {
    DeviceFaults faults;
    faults.returnSlot = 2;
    const auto moving = std::make_shared<EmulatedDevice>(DeviceConfig{}, faults);
    bus.Plug(moving);
    bus.Plug(std::make_shared<EmulatedDevice>());
    const auto link = bus.Attach("emu:0");
    ASSERT_TRUE(link);
    bus.Deliver(*link, BuildCommandReport(Command::EnterUpdate, kModeChangeArg1, kModeChangeArg2),
                0);

    clock.SleepUntil(moving->config().resetMs - 1);
    EXPECT_EQ(bus.PresentPaths(), Paths{"emu:1"});
    EXPECT_TRUE(bus.DeviceOnBusOrComing());
    clock.SleepUntil(moving->config().resetMs);
    EXPECT_EQ(bus.PresentInterfaces(),
              (std::vector<HidInterface>{{"emu:1", "1-1.2"}, {"emu:2", "1-1.3"}}));
    EXPECT_EQ(bus.device(2), moving);
    EXPECT_EQ(moving->mode(), DeviceMode::Update);
    EXPECT_FALSE(bus.Attributes(*link));
    // Its old port stays empty, also when powered again.
    bus.Unplug(0, clock.NowMs());
    bus.Replug(0, clock.NowMs());
    EXPECT_EQ(bus.PresentPaths(), (Paths{"emu:1", "emu:2"}));
}

TEST_F(EmulatorBusTest, OnlyThePathsItHandsOutCanBeAttached) {
    bus.Plug(std::make_shared<EmulatedDevice>());
    bus.Plug(std::make_shared<EmulatedDevice>(), 1000);
    EXPECT_TRUE(bus.Attach("emu:0").has_value());
    for (const std::string path :
         {"emu:1", "emu:2", "emu:00", "emu:+0", "emu:0 ", "emu:", "0", "/dev/hidraw0", ""}) {
        EXPECT_FALSE(bus.Attach(path).has_value()) << '"' << path << '"';
    }
}

}  // namespace
}  // namespace updater::emu
