#include <gtest/gtest.h>

#include <memory>

#include "app/clock.h"
#include "app/clock/virtual_clock.h"
#include "device/hid_link.h"
#include "device/instance_marker/process_local_markers.h"
#include "emulator/device_frame.h"
#include "emulator/emulator_backend.h"
#include "emulator/emulator_bus.h"

namespace updater::emu {
namespace {

// Parallel sessions on a hub of the emulator: one link per port, each bound to its port.
class EmulatorPortBindingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int port = 0; port < 2; ++port) {
            links_[port].Attach(&backend_, &markers_);
            links_[port].BindToPort(EmulatorBus::PortOf(static_cast<std::size_t>(port)));
        }
    }

    // Asks the device behind `link` to enter update mode, which resets it.
    static void EnterUpdate(HidLink& link) {
        const Report report =
            BuildCommandReport(Command::EnterUpdate, kModeChangeArg1, kModeChangeArg2);
        std::uint32_t count = 0;
        ASSERT_TRUE(link.SendReport(report.data() + 1, kReportLength - 1, count));
    }

    VirtualClock clock_{0};
    ScopedClock scope_{clock_};
    std::shared_ptr<EmulatorBus> bus_ = std::make_shared<EmulatorBus>();
    EmulatorBackend backend_{bus_};
    ProcessLocalMarkers markers_;
    HidLink links_[2];
};

TEST_F(EmulatorPortBindingTest, ASessionKeepsToItsPortAcrossItsDevicesReset) {
    DeviceFaults movesToTheNeighbour;
    movesToTheNeighbour.returnSlot = 1;
    const auto mine = std::make_shared<EmulatedDevice>(DeviceConfig{}, movesToTheNeighbour);
    bus_->Plug(mine);
    bus_->Plug(std::make_shared<EmulatedDevice>());
    HidLink& link = links_[0];
    MarkerHold hold(link);
    ASSERT_EQ(link.Open(), 1);
    EXPECT_EQ(link.OpenPort(), "1-1.1");
    ASSERT_EQ(links_[1].Open(), 1);
    EXPECT_EQ(links_[1].OpenPort(), "1-1.2");

    // The neighbour's device is unplugged; this session's device comes back from its reset in
    // the neighbour's port, the only device on the bus then.
    bus_->Unplug(1, clock_.NowMs());
    EnterUpdate(link);
    clock_.Advance(mine->config().resetMs + 1);
    ASSERT_EQ(bus_->PresentInterfaces(), (std::vector<HidInterface>{{"emu:1", "1-1.2"}}));
    for (int attempt = 0; attempt < 3; ++attempt) {
        EXPECT_EQ(link.Open(), 0);
        EXPECT_EQ(link.OpenPort(), "");
    }
    // Its port still belongs to it while the device is away.
    EXPECT_TRUE(markers_.IsHeld(PortMarkerName("1-1.1")));

    // A replacement in its own port is what it takes.
    const auto replacement = std::make_shared<EmulatedDevice>();
    bus_->PlugInto(0, replacement, clock_.NowMs());
    ASSERT_EQ(link.Open(), 1);
    EXPECT_EQ(link.OpenPort(), "1-1.1");
    EnterUpdate(link);
    EXPECT_EQ(replacement->counters().reportsIn, 1u);
    EXPECT_EQ(mine->counters().reportsIn, 1u);  // only the first mode change
}

}  // namespace
}  // namespace updater::emu
