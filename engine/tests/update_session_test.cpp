#include <gtest/gtest.h>

#include <algorithm>

#include "engine/engine_messages.h"
#include "engine/tests/emulated_update_fixture.h"
#include "engine/update_session.h"

namespace updater {
namespace {

// Sessions that share one loaded package, each with its own link, bus and window services.
class UpdateSessionTest : public testing::EmulatedUpdateTest {
  protected:
    struct SideSession {
        explicit SideSession(const UpdatePackage& package) : backend(bus), session(link, package) {
            link.Attach(&backend, &markers);
        }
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
    const std::vector<std::uint8_t> loaded(package_.packageImage.data(),
                                           package_.packageImage.data() + package_.packageImage.size());
    constexpr std::size_t kSessions = 4;
    std::vector<std::unique_ptr<SideSession>> sides;
    std::vector<std::shared_ptr<emu::EmulatedDevice>> devices;
    std::vector<std::unique_ptr<UpdateEngine>> engines;
    for (std::size_t i = 0; i < kSessions; ++i) {
        sides.push_back(std::make_unique<SideSession>(package_));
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
        EXPECT_TRUE(engines[i]->outcome().updated());
        EXPECT_EQ(sides[i]->session.percent, 100);
        ExpectUpdated(*devices[i]);
        EXPECT_EQ(devices[i]->counters().protocolErrors, 0u);
        EXPECT_EQ(sides[i]->services.statusTexts().back(), msg::kUpdateSucceeded);
    }
    // The shared package is only read; the wizard's session saw nothing of it.
    EXPECT_TRUE(std::equal(loaded.begin(), loaded.end(), package_.packageImage.data()));
    EXPECT_EQ(session_.progressTotal, 0u);
}

// The same-version question as a policy of the caller: asked through the services, or answered
// beforehand. Declining ends the update at once and halts only that session's link; the shared
// package stays, whoever declined.
TEST_F(UpdateSessionTest, SameVersionPolicies) {
    LoadRecipe(testing::MakeRecipe(8192));
    emu::DeviceConfig sameVersion;
    std::copy_n(package_.version.begin(), kVersionTextLength, sameVersion.version.begin());
    sameVersion.version[0] = 'P';
    struct Case {
        const char* name;
        SameVersionPolicy policy;
        MessageAnswer answer;  // to a question that is asked
        bool asked;
        OutcomeKind kind;
    };
    const Case cases[] = {
        {"asked, No", SameVersionPolicy::Ask, MessageAnswer::No, true, OutcomeKind::Declined},
        {"asked, Yes", SameVersionPolicy::Ask, MessageAnswer::Yes, true, OutcomeKind::Updated},
        {"always no", SameVersionPolicy::AlwaysNo, MessageAnswer::Yes, false,
         OutcomeKind::Declined},
        {"always yes", SameVersionPolicy::AlwaysYes, MessageAnswer::No, false,
         OutcomeKind::Updated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SideSession side(package_);
        const auto device = std::make_shared<emu::EmulatedDevice>(sameVersion);
        side.bus->Plug(device);
        RecordingWindowServices services([&c](const MessageRequest&) { return c.answer; });
        UpdateEngine engine(services, Variant::Direct, side.session, c.policy);
        const UpdateOutcome outcome = engine.UpdateThreadProc();
        EXPECT_EQ(outcome.kind, c.kind);
        ASSERT_TRUE(outcome.device);
        EXPECT_EQ(outcome.device->version.substr(1, 3), "100");  // as the package says
        EXPECT_EQ(services.messageTexts().size(), c.asked ? 1u : 0u);
        const bool declined = c.kind == OutcomeKind::Declined;
        EXPECT_EQ(side.link.halted(), declined);
        // Declined: the identify command went out, nothing after it; no status, no timer.
        EXPECT_EQ(device->counters().framesByCommand[kCmdEnterUpdate - kCmdErase],
                  declined ? 0u : 1u);
        if (declined) {
            EXPECT_TRUE(services.statusTexts().empty());
        }
        EXPECT_TRUE(package_.packageImage);
    }
}

}  // namespace
}  // namespace updater
