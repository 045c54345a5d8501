#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "device/hid_link.h"
#include "engine/engine_messages.h"
#include "engine/tests/emulated_update_fixture.h"
#include "package/package_messages.h"

namespace updater {
namespace {

using Event = RecordingWindowServices::Event;
using testing::MakeRecipe;
using Texts = std::vector<std::string>;

class UpdateEngineTest : public testing::EmulatedUpdateTest {};

TEST_F(UpdateEngineTest, WholeUpdatesLeaveEveryAreaAndBothRecordsOnTheDevice) {
    struct Case {
        const char* name;
        PackageRecipe recipe;
    };
    const Case cases[] = {
        {"program only", MakeRecipe(8192)},
        {"program and sound", MakeRecipe(8192, 5120)},
        {"program and map", MakeRecipe(4096, {}, 3072)},
        {"all three", MakeRecipe(16384, 4096, 0x1000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSession();
        NewBus();
        LoadRecipe(c.recipe);
        const auto device = PlugDevice();
        auto engine = MakeEngine(Variant::Direct);
        EXPECT_EQ(engine->UpdateThreadProc().kind, OutcomeKind::Updated);
        ExpectUpdated(*device);
        EXPECT_EQ(device->counters().framesByCommand[kCmdOver - kCmdErase], 1u);
        if (session_.header.mapSize != kAbsentAreaSize) {
            EXPECT_TRUE(std::equal(
                package_.mapImage.data(), package_.mapImage.data() + 256 + session_.header.mapSize,
                device->flash().begin() +
                    static_cast<std::ptrdiff_t>(session_.header.mapAddress - 0x40000000)));
        }
        EXPECT_FALSE(link_.devicePresent());
    }
}

TEST_F(UpdateEngineTest, SixtyFourKibProgramShowsItsPercentagesAndTimes) {
    LoadRecipe(MakeRecipe(64 * 1024));
    const auto device = PlugDevice();
    auto engine = MakeEngine(Variant::Direct);
    ASSERT_TRUE(engine->UpdateThreadProc().updated());
    EXPECT_EQ(
        services_.statusTexts(),
        (Texts{msg::kToUpdate, msg::kEraseOldData, "Update:30% complete,abount 5 seconds need ...",
               "Update:47% complete,abount 5 seconds need ...",
               "Update:65% complete,abount 4 seconds need ...",
               "Update:82% complete,abount 4 seconds need ...",
               "Update:100% complete,abount 3 seconds need ...",
               "Update:100% complete,abount 2 seconds need ...", msg::kUpdateSucceeded}));
    const auto bar = services_.barPositions();
    ASSERT_EQ(bar.size(), 1u + 64 + 2);  // erase, every KiB of the program, two records
    EXPECT_EQ(bar.front(), 30);
    EXPECT_EQ(bar[1 + 63], 98);
    EXPECT_EQ(bar.back(), 100);
    EXPECT_EQ(session_.progressTicks, 64u);
    EXPECT_EQ(engine->session().remainingMs, 2976u);

    // The sound plays before the completion timer starts.
    const auto events = services_.events();
    // The bar moves to the erase's percentage only once its status text is shown.
    const auto firstMove = std::find_if(events.begin(), events.end(), [](const Event& e) {
        return e.kind == Event::Progress || e.kind == Event::Bar;
    });
    ASSERT_NE(firstMove, events.end());
    ASSERT_NE(firstMove, events.begin());
    EXPECT_EQ(std::prev(firstMove)->kind, Event::Status);
    EXPECT_EQ(std::prev(firstMove)->text, msg::kEraseOldData);
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2].kind, Event::Sound);
    EXPECT_EQ(events.back().kind, Event::TimerStarted);
    EXPECT_EQ(events.back().value, kCompletionTimer);
    ExpectUpdated(*device);
}

TEST_F(UpdateEngineTest, ContinuousModeSendsNoOverCommand) {
    LoadRecipe(MakeRecipe(4096));
    session_.continuous = true;
    const auto device = PlugDevice();
    auto engine = MakeEngine(Variant::Direct);
    EXPECT_TRUE(engine->UpdateThreadProc().updated());
    EXPECT_EQ(device->counters().framesByCommand[kCmdOver - kCmdErase], 0u);
    EXPECT_EQ(device->mode(), emu::DeviceMode::Update);
    ExpectUpdated(*device);
}

TEST_F(UpdateEngineTest, SequenceWaitsAndReconnects) {
    LoadRecipe(MakeRecipe(4096));
    // Back after 14.9 s: the 150th and last reconnection attempt finds it.
    emu::DeviceConfig slow;
    slow.resetMs = 2000 + 149 * 100 - 50;
    const auto device = PlugDevice(slow);
    auto engine = MakeEngine(Variant::Direct);
    EXPECT_TRUE(engine->RunUpdate().updated());
    ExpectUpdated(*device);

    // One that never comes back: 2 s, 150 attempts of 100 ms and 1 s, then the box.
    ResetSession();
    services_.Clear();
    LoadRecipe(MakeRecipe(4096));
    emu::DeviceFaults gone;
    gone.neverReturnAfterReset = true;
    bus_->Unplug(0, clock_.NowMs());
    PlugDevice({}, gone);
    const auto start = clock_.NowMs();
    const UpdateOutcome lost = MakeEngine(Variant::Direct)->RunUpdate();
    EXPECT_EQ(lost.kind, OutcomeKind::Failed);
    EXPECT_EQ(lost.step, UpdateStep::Reconnect);
    EXPECT_EQ(lost.text, msg::kConnectFailed);
    EXPECT_GE(clock_.NowMs() - start, 2000u + 150 * 100 + 1000);
    EXPECT_LT(clock_.NowMs() - start, 2000u + 150 * 100 + 1000 + 1000);
    EXPECT_EQ(services_.messageTexts(), Texts{msg::kConnectFailed});
}

// After the reset the device is known again by its USB serial number, from what the host sees
// without sending anything: another device in its place is not written, a device without a
// serial number is taken as before, and the wire sequence of an update stays as it was.
TEST_F(UpdateEngineTest, OnlyTheDeviceThatLeftIsWrittenAfterTheReset) {
    enum class Expect {
        Updated,
        Refused,  // failed at the reconnect, nothing sent to the device that came back
        // Cannot be told apart: the update goes on with the device that came back (which, never
        // switched, refuses the writes of update mode).
        TakenAsBefore,
    };
    struct Case {
        const char* name;
        std::string left;                 // the serial number of the device that is switched
        std::optional<std::string> back;  // another device's, arriving while it is away
        Expect expect;
    };
    const Case cases[] = {
        {"the same device", "SN-1", std::nullopt, Expect::Updated},
        {"no serial numbers at all", "", std::nullopt, Expect::Updated},
        {"another device", "SN-1", "SN-2", Expect::Refused},
        {"another device, the one that left without a serial number", "", "SN-2",
         Expect::TakenAsBefore},
        {"another device without a serial number", "SN-1", "", Expect::TakenAsBefore},
    };
    std::optional<std::uint64_t> framesOfAnUpdate;
    for (const Variant variant : {Variant::Direct, Variant::Update}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (variant == Variant::Direct ? ", direct" : ""));
            ResetSession();
            NewBus();
            services_.Clear();
            LoadRecipe(MakeRecipe(4096));
            emu::DeviceConfig leaving;
            leaving.serial = c.left;
            emu::DeviceFaults away;
            away.neverReturnAfterReset = c.back.has_value();
            const auto left = PlugDevice(leaving, away);
            std::shared_ptr<emu::EmulatedDevice> other;
            if (c.back) {
                emu::DeviceConfig arriving;
                arriving.serial = *c.back;
                other = PlugDevice(arriving, {}, clock_.NowMs() + 1000);
            }
            const UpdateOutcome outcome = MakeEngine(variant)->RunUpdate();
            const auto& written = other ? *other : *left;
            std::uint64_t frames = 0;
            for (const auto* device : {left.get(), other.get()}) {
                if (device != nullptr) {
                    for (const auto count : device->counters().framesByCommand)
                        frames += count;
                }
            }
            if (c.expect == Expect::Updated) {
                EXPECT_EQ(outcome.kind, OutcomeKind::Updated);
                ExpectUpdated(written);
                // Knowing the device again sends nothing of its own.
                if (!framesOfAnUpdate)
                    framesOfAnUpdate = frames;
                EXPECT_EQ(frames, *framesOfAnUpdate);
                continue;
            }
            if (c.expect == Expect::TakenAsBefore) {
                EXPECT_NE(outcome.step, UpdateStep::Reconnect);
                EXPECT_GT(written.counters().reportsIn, 0u);
                continue;
            }
            EXPECT_EQ(outcome.kind, OutcomeKind::Failed);
            EXPECT_EQ(outcome.step, UpdateStep::Reconnect);
            const std::string text =
                "Another device came back after the reset (USB serial number SN-2, not SN-1): "
                "nothing was written to it !";
            EXPECT_EQ(outcome.text, text);
            EXPECT_EQ(outcome.detail, "another device came back (serial SN-2, not SN-1)");
            EXPECT_EQ(services_.statusTexts().back(), text);
            EXPECT_EQ(services_.messageTexts(), variant == Variant::Direct ? Texts{text} : Texts{});
            // Not a report reached the device that came back.
            EXPECT_EQ(written.counters().reportsIn, 0u);
            EXPECT_FALSE(link_.devicePresent());
        }
    }
}

TEST_F(UpdateEngineTest, NoDeviceAtAllFailsAtOnceWithTheResetMessageInDirectOnly) {
    LoadRecipe(MakeRecipe(4096));
    for (Variant variant : {Variant::Direct, Variant::Update}) {
        services_.Clear();
        const auto start = clock_.NowMs();
        const UpdateOutcome outcome = MakeEngine(variant)->RunUpdate();
        EXPECT_EQ(outcome.kind, OutcomeKind::Failed);
        EXPECT_EQ(outcome.step, UpdateStep::Switch);
        // The text the user is left with: update_direct's box, else the status line's.
        EXPECT_EQ(outcome.text,
                  variant == Variant::Direct ? msg::kResetFailed : msg::kUpdateFailed);
        EXPECT_EQ(clock_.NowMs(), start);
        EXPECT_EQ(services_.messageTexts(),
                  variant == Variant::Direct ? Texts{msg::kResetFailed} : Texts{});
    }
}

// A package that the flash plan would refuse never reaches the device: not even the
// handshake's identification or the switch into update mode goes out.
TEST_F(UpdateEngineTest, RefusedPackageShowsItsMessageAndSendsNothing) {
    for (const Variant variant : {Variant::Update, Variant::Direct}) {
        SCOPED_TRACE(variant == Variant::Update ? "update" : "direct");
        ResetSession();
        NewBus();
        LoadRecipe(MakeRecipe(4096));
        package_.packageImage.data()[80] ^= 1;  // the program's check byte
        const auto device = PlugDevice();
        services_.Clear();
        ASSERT_EQ(link_.Open(), 1);  // as the start page leaves it
        auto engine = MakeEngine(variant);
        const UpdateOutcome outcome = engine->UpdateThreadProc();
        EXPECT_EQ(outcome.kind, OutcomeKind::Refused);
        EXPECT_EQ(outcome.text, msg::kCheckDataFailed);
        EXPECT_EQ(services_.messageTexts(), Texts{msg::kCheckDataFailed});
        EXPECT_EQ(services_.statusTexts(), (Texts{msg::kPlanFailed, msg::kUpdateFailed}));
        EXPECT_EQ(device->counters().reportsIn, 0u);
        EXPECT_EQ(device->mode(), emu::DeviceMode::Normal);
        EXPECT_FALSE(link_.devicePresent());
    }
}

TEST_F(UpdateEngineTest, HandshakeWithADevicePresentFromTheStart) {
    LoadRecipe(MakeRecipe(4096));
    const auto device = PlugDevice();
    auto engine = MakeEngine(Variant::Update);
    const auto start = clock_.NowMs();
    EXPECT_FALSE(engine->WaitForDevice());
    std::vector<int> expectedBar = {10, 20, 30, 40, 50, 60, 70, 0};
    EXPECT_EQ(services_.barPositions(), expectedBar);
    EXPECT_EQ(services_.statusTexts().back(), msg::kProgress);
    // 2 s, nine attempts a second apart, two 500 ms pauses, and the device's time.
    EXPECT_GE(clock_.NowMs() - start, 2000u + 9 * 1000 + 500 + 500);
    // The device is switched at the first detection and at the ninth open.
    EXPECT_EQ(device->counters().framesByCommand[kCmdEnterUpdate - kCmdErase], 2u);

    // The whole worker then updates it.
    services_.Clear();
    ResetSession();
    LoadRecipe(MakeRecipe(4096));
    engine = MakeEngine(Variant::Update);
    EXPECT_TRUE(engine->UpdateThreadProc().updated());
    EXPECT_EQ(services_.statusTexts().back(), msg::kUpdateSucceeded);
    ExpectUpdated(*device);
}

TEST_F(UpdateEngineTest, HandshakeStartsOverWhenTheDeviceVanishesDuringTheConfirmations) {
    LoadRecipe(MakeRecipe(4096));
    PlugDevice();
    // Away from 6.5 s to 8 s after the start: one miss during the confirmations.
    bus_->Unplug(0, clock_.NowMs() + 6500);
    bus_->Replug(0, clock_.NowMs() + 8000);
    auto engine = MakeEngine(Variant::Update);
    EXPECT_FALSE(engine->WaitForDevice());
    const auto bar = services_.barPositions();
    // The steps start again from 10 after the miss.
    const auto restart = std::find(bar.begin() + 1, bar.end(), 10);
    ASSERT_NE(restart, bar.end());
    EXPECT_EQ(std::vector<int>(restart, bar.end()),
              (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 0}));
    EXPECT_NE(std::find(services_.statusTexts().begin(), services_.statusTexts().end(),
                        msg::kCheckDevice1),
              services_.statusTexts().end());
}

TEST_F(UpdateEngineTest, HandshakeGivesUpAfterNinetyMisses) {
    LoadRecipe(MakeRecipe(4096));
    auto engine = MakeEngine(Variant::Update);
    const UpdateOutcome outcome = engine->UpdateThreadProc();
    EXPECT_EQ(outcome.kind, OutcomeKind::GaveUp);
    EXPECT_EQ(outcome.text, msg::kHandshakeNoDevice);
    const auto texts = services_.statusTexts();
    ASSERT_EQ(texts.size(), 91u);
    EXPECT_EQ(texts[0], msg::kCheckDevice1);
    EXPECT_EQ(texts[1], msg::kCheckDevice2);
    EXPECT_EQ(texts[2], msg::kCheckDevice3);
    EXPECT_EQ(texts.back(), msg::kHandshakeNoDevice);
    EXPECT_EQ(services_.barPositions(), std::vector<int>{0});
    for (const auto& e : services_.events())
        EXPECT_NE(e.kind, Event::TimerStarted);
}

TEST_F(UpdateEngineTest, FaultAtEveryReportFailsCleanlyAndTheNextDeviceSucceeds) {
    LoadRecipe(MakeRecipe(1024 * 4, {}, 256));
    // Count the reports of a good update first.
    std::uint64_t reports = 0;
    {
        const auto device = PlugDevice();
        ASSERT_TRUE(MakeEngine(Variant::Direct)->UpdateThreadProc().updated());
        reports = device->counters().reportsIn + device->counters().reportsOut;
        bus_->Unplug(0, clock_.NowMs());
    }
    ASSERT_GT(reports, 50u);
    std::set<UpdateStep> steps;
    for (std::uint64_t n = 0; n < reports; ++n) {
        SCOPED_TRACE(n);
        services_.Clear();
        emu::DeviceFaults faults;
        faults.vanishAfterReports = n;
        const auto slot = bus_->slotCount();
        PlugDevice({}, faults, clock_.NowMs());
        auto engine = MakeEngine(Variant::Direct);
        const UpdateOutcome outcome = engine->UpdateThreadProc();
        EXPECT_EQ(outcome.kind, OutcomeKind::Failed);
        EXPECT_NE(outcome.step, UpdateStep::None);
        steps.insert(outcome.step);
        // The reason is the step; the text is what the user was shown for it.
        const auto messages = services_.messageTexts();
        if (!messages.empty()) {
            EXPECT_EQ(outcome.text, messages.back());
        }
        EXPECT_EQ(services_.statusTexts().back(), msg::kUpdateFailed);
        bus_->Unplug(slot, clock_.NowMs());
    }
    // A device that goes at any report fails at the step that report belongs to.
    EXPECT_EQ(steps, (std::set<UpdateStep>{UpdateStep::Switch, UpdateStep::Reconnect,
                                           UpdateStep::Layout, UpdateStep::Erase, UpdateStep::Write,
                                           UpdateStep::Records, UpdateStep::Finish}));
    services_.Clear();
    const auto good = PlugDevice({}, {}, clock_.NowMs());
    EXPECT_TRUE(MakeEngine(Variant::Direct)->UpdateThreadProc().updated());
    ExpectUpdated(*good);
}

}  // namespace
}  // namespace updater
