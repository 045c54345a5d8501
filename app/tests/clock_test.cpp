#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include "app/clock.h"
#include "app/clock/virtual_clock.h"

namespace updater {
namespace {

TEST(VirtualClock, SleepsMoveTimeWithoutWaiting) {
    VirtualClock clock(1000);
    ScopedClock scope(clock);
    EXPECT_EQ(GetTickCount(), 1000u);
    Sleep(2000);
    Sleep(150 * 100);
    EXPECT_EQ(GetTickCount(), 18000u);
    EXPECT_EQ(clock.SleptMs(), 17000u);
}

TEST(VirtualClock, SleepUntilWaitsOnlyForDeadlinesAhead) {
    VirtualClock clock(100);
    clock.SleepUntil(150);
    clock.SleepUntil(120);  // already passed: no wait
    EXPECT_EQ(clock.NowMs(), 150u);
    EXPECT_EQ(clock.SleptMs(), 50u);
}

// Threads that take part in the time see each other's waits as on a real clock: each wakes at
// its own deadline, whatever the other sleeps meanwhile, and time moves only when both wait.
TEST(VirtualClock, ParticipantsWakeInDeadlineOrder) {
    VirtualClock clock(0);
    ScopedClock scope(clock);
    std::vector<std::uint64_t> shortWakes;
    std::vector<std::uint64_t> longWakes;
    std::promise<void> joined;
    std::thread other;
    {
        // Time stands still while this thread takes part and does not wait.
        TimeParticipant participant;
        other = std::thread([&] {
            TimeParticipant otherParticipant;
            joined.set_value();
            for (int i = 0; i < 10; ++i) {
                Sleep(100);
                shortWakes.push_back(clock.NowMs());
            }
        });
        joined.get_future().wait();
        for (int i = 0; i < 3; ++i) {
            Sleep(350);
            longWakes.push_back(clock.NowMs());
        }
    }
    other.join();
    EXPECT_EQ(shortWakes,
              (std::vector<std::uint64_t>{100, 200, 300, 400, 500, 600, 700, 800, 900, 1000}));
    EXPECT_EQ(longWakes, (std::vector<std::uint64_t>{350, 700, 1050}));
}

TEST(SleepUnless, WaitsInSlicesAndEndsSoonAfterAStop) {
    VirtualClock clock(0);
    ScopedClock scope(clock);
    EXPECT_TRUE(SleepUnless(2000, [] { return false; }));
    EXPECT_EQ(clock.NowMs(), 2000u);

    int checks = 0;
    EXPECT_FALSE(SleepUnless(
        2000, [&] { return ++checks > 3; }, 50));
    EXPECT_EQ(clock.NowMs(), 2000u + 3 * 50);  // three slices, then the stop
    EXPECT_FALSE(SleepUnless(0, [] { return true; }));
}

TEST(VirtualClock, TickCountWrapsAt32Bits) {
    VirtualClock clock(0xFFFFFFF0ull);
    clock.Sleep(0x20);
    EXPECT_EQ(clock.GetTickCount(), 0x10u);
    EXPECT_EQ(clock.NowMs(), 0x100000010ull);
}

TEST(ScopedClock, PutsBackTheClockBeforeIt) {
    VirtualClock outer(5);
    VirtualClock inner(7);
    {
        ScopedClock outerScope(outer);
        {
            ScopedClock innerScope(inner);
            EXPECT_EQ(&CurrentClock(), &inner);
        }
        EXPECT_EQ(&CurrentClock(), &outer);
    }
    EXPECT_EQ(InstalledClock(), nullptr);
}

}  // namespace
}  // namespace updater
