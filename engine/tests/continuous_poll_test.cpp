/*
 * Drives PollForNextDevice through scripted ticks. Each step sets whether the fake backend lists
 * one HID interface, polls once with a fixed deviceDone flag, and checks the outcome, the three
 * counters, and whether the link was left open.
 */
#include <gtest/gtest.h>

#include "device/tests/link_fixture.h"
#include "engine/continuous_poll.h"

namespace updater {
namespace {

class ContinuousPollTest : public testing::LinkTest {
  protected:
    struct Step {
        bool devicePresent;
        int present, absent, handled;
        PollOutcome outcome;
        bool leftOpen;
    };

    UpdatePackage package_;
    UpdateSession session_{link_, package_};

    // The session lives across Run calls, so a second Run carries on from the counters the first
    // one left.
    void Run(bool succeeded, const std::vector<Step>& steps) {
        int n = 0;
        for (const Step& s : steps) {
            ++n;
            backend_.interfaces.clear();
            if (s.devicePresent)
                backend_.interfaces.push_back({"hid0"});
            EXPECT_EQ(PollForNextDevice(session_, succeeded), s.outcome) << "poll " << n;
            EXPECT_EQ(session_.poll.presentTicks, s.present) << "poll " << n;
            EXPECT_EQ(session_.poll.absentTicks, s.absent) << "poll " << n;
            EXPECT_EQ(session_.poll.deviceHandled, s.handled) << "poll " << n;
            EXPECT_EQ(link_.g_devicePresent != 0, s.leftOpen) << "poll " << n;
        }
    }
};

constexpr auto Keep = PollOutcome::KeepPolling;
constexpr auto HandOver = PollOutcome::HandOver;

TEST_F(ContinuousPollTest, NextDeviceAfterASuccessfulUpdate) {
    // Device 1 updated and still connected, removed, device 2 connected.
    Run(true, {{true, 0, 0, 1, Keep, false},
               {false, 0, 1, 1, Keep, false},
               {false, 0, 2, 0, Keep, false},
               {true, 1, 0, 0, Keep, true},
               {true, 2, 0, 0, Keep, true},
               {true, 3, 0, 1, HandOver, true}});
}

TEST_F(ContinuousPollTest, DeviceAwayForASinglePollIsNotStartedAgain) {
    // A single absent poll is below kAbsentPollsToForget, so the handled flag survives and the
    // returning device is closed again.
    Run(true, {{false, 0, 1, 1, Keep, false},
               {true, 0, 0, 1, Keep, false},
               {true, 0, 0, 1, Keep, false}});
}

TEST_F(ContinuousPollTest, FailedUpdateIsRetriedOnTheThirdPollThenOnTheFirst) {
    // With deviceDone false the handled flag closes nothing, so presentTicks counts 1, 2, 3 and
    // hands over at kPresentPollsToStart.
    Run(false, {{true, 1, 0, 1, Keep, true},
                {true, 2, 0, 1, Keep, true},
                {true, 3, 0, 1, HandOver, true}});
    // The counter is not reset when the next update starts: its failure hands over at once.
    Run(false, {{true, 4, 0, 1, HandOver, true}});
}

}  // namespace
}  // namespace updater
