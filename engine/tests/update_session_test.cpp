#include <gtest/gtest.h>

#include <algorithm>

#include "engine/engine_messages.h"
#include "engine/tests/emulated_update_fixture.h"
#include "engine/update_session.h"
#include "engine/wizard_session.h"

namespace updater {
namespace {

// Sessions that share one loaded package, each with its own link, bus and window services.
class UpdateSessionTest : public testing::EmulatedUpdateTest {
  protected:
    struct SideSession {
        SideSession() : backend(bus), session(link, g_app) { link.Attach(&backend, &markers); }
        ~SideSession() { link.Attach(nullptr, nullptr); }

        std::shared_ptr<emu::EmulatorBus> bus = std::make_shared<emu::EmulatorBus>();
        emu::EmulatorBackend backend;
        testing::FakeMarkers markers;  // each link its own: the fake is not made for threads
        HidLink link;
        UpdateSession session;
        RecordingWindowServices services;
    };
};

TEST_F(UpdateSessionTest, SessionsSideBySideEachUpdateTheirOwnDevice) {
    LoadRecipe(testing::MakeRecipe(16384, 4096, 0x1000));
    const std::vector<std::uint8_t> loaded(g_app.packageImage.data(),
                                           g_app.packageImage.data() + g_app.packageImage.size());
    constexpr std::size_t kSessions = 4;
    std::vector<std::unique_ptr<SideSession>> sides;
    std::vector<std::shared_ptr<emu::EmulatedDevice>> devices;
    std::vector<std::unique_ptr<UpdateEngine>> engines;
    for (std::size_t i = 0; i < kSessions; ++i) {
        sides.push_back(std::make_unique<SideSession>());
        devices.push_back(std::make_shared<emu::EmulatedDevice>());
        sides.back()->bus->Plug(devices.back());
        engines.push_back(std::make_unique<UpdateEngine>(sides.back()->services, Variant::Update,
                                                         sides.back()->session));
    }
    for (auto& engine : engines)
        engine->Start();
    for (auto& engine : engines)
        engine->Join();

    for (std::size_t i = 0; i < kSessions; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sides[i]->session.m_bSucceeded, 1);
        EXPECT_EQ(sides[i]->session.m_bFinished, 1);
        EXPECT_EQ(sides[i]->session.percent, 100);
        ExpectUpdated(*devices[i]);
        EXPECT_EQ(devices[i]->counters().protocolErrors, 0u);
        EXPECT_EQ(sides[i]->services.statusTexts().back(), msg::kUpdateSucceeded);
    }
    // The shared package is only read; the wizard's session saw nothing of it.
    EXPECT_TRUE(std::equal(loaded.begin(), loaded.end(), g_app.packageImage.data()));
    EXPECT_EQ(g_session.m_bFinished, 0);
    EXPECT_EQ(g_progressTotal, 0u);
}

TEST_F(UpdateSessionTest, DecliningReleasesOnlyAPackageTheSessionOwns) {
    LoadRecipe(testing::MakeRecipe(8192));
    emu::DeviceConfig sameVersion;
    std::copy_n(g_app.version.begin(), kVersionTextLength, sameVersion.version.begin());
    sameVersion.version[0] = 'P';
    auto no = [](const MessageRequest&) { return MessageAnswer::No; };

    // A session of many: the shared package stays.
    SideSession side;
    side.bus->Plug(std::make_shared<emu::EmulatedDevice>(sameVersion));
    RecordingWindowServices sideServices(no);
    UpdateEngine sideEngine(sideServices, Variant::Direct, side.session);
    sideEngine.UpdateThreadProc();
    EXPECT_EQ(sideServices.endStatus(), 1);
    EXPECT_TRUE(side.link.halted());
    EXPECT_TRUE(g_app.packageImage);

    // The wizard's own session: its package is released.
    const auto device = PlugDevice(sameVersion);
    RecordingWindowServices wizardServices(no);
    UpdateEngine wizardEngine(wizardServices, Variant::Direct, g_session);
    wizardEngine.UpdateThreadProc();
    EXPECT_EQ(wizardServices.endStatus(), 1);
    EXPECT_TRUE(g_link.halted());
    EXPECT_FALSE(g_app.packageImage);
    EXPECT_FALSE(g_app.mapImage);
    EXPECT_EQ(device->mode(), emu::DeviceMode::Normal);
}

}  // namespace
}  // namespace updater
