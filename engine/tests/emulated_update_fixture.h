#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "app/clock/virtual_clock.h"
#include "app/window_services/recording_window_services.h"
#include "device/tests/fake_hid_backend.h"
#include "emulator/emulated_device.h"
#include "emulator/emulator_backend.h"
#include "emulator/emulator_bus.h"
#include "engine/update_engine.h"
#include "package/package_writer.h"
#include "tests/support/package_fixture.h"

namespace updater::testing {

// A loaded package, the link on an emulator bus, and an update engine with recording window
// services, all in virtual time.
class EmulatedUpdateTest : public SessionTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Writes and loads the package of `recipe` as the wizard does at start-up.
    void LoadRecipe(const PackageRecipe& recipe);
    std::shared_ptr<emu::EmulatedDevice> PlugDevice(emu::DeviceConfig config = {},
                                                    emu::DeviceFaults faults = {},
                                                    std::uint64_t atMs = 0);
    std::unique_ptr<UpdateEngine> MakeEngine(Variant variant);
    // An empty bus in place of the old one.
    void NewBus();

    // Checks that `device` holds the loaded package's areas and records.
    void ExpectUpdated(const emu::EmulatedDevice& device);

    VirtualClock clock_{100000};
    ScopedClock scope_{clock_};
    RecordingWindowServices services_;
    std::shared_ptr<emu::EmulatorBus> bus_ = std::make_shared<emu::EmulatorBus>();
    std::unique_ptr<emu::EmulatorBackend> backend_;
    FakeMarkers markers_;
    std::vector<std::uint8_t> image_;  // the decoded package
};

}  // namespace updater::testing
