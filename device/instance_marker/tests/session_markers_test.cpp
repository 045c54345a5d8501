#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "device/instance_marker/session_markers.h"
#include "device/instance_marker/tests/holder_process.h"

namespace updater {
namespace {

using testing::HolderProcess;

// Test runs go on in parallel (and next to real updaters): each test uses names of its own.
std::string UniqueName(const std::string& what) {
    return "updater-test." + std::to_string(getpid()) + "." + what;
}

TEST(SessionMarkers, ANameIsHeldOnceUntilItsMarkerIsGone) {
    SessionMarkers markers;
    const auto name = UniqueName("once");
    auto first = markers.Create(name);
    ASSERT_EQ(first.status, MarkerStatus::Created);
    ASSERT_NE(first.marker, nullptr);

    const auto second = markers.Create(name);
    EXPECT_EQ(second.status, MarkerStatus::AlreadyExists);
    EXPECT_EQ(second.marker, nullptr);

    first.marker.reset();
    EXPECT_EQ(markers.Create(name).status, MarkerStatus::Created);
}

TEST(SessionMarkers, MarkersOfOtherUsersAndOtherNamesAreIndependent) {
    const auto name = UniqueName("scoped");
    const auto mine = SessionMarkers(getuid()).Create(name);
    ASSERT_EQ(mine.status, MarkerStatus::Created);
    EXPECT_EQ(SessionMarkers(getuid() + 1).Create(name).status, MarkerStatus::Created);
    EXPECT_EQ(SessionMarkers(getuid()).Create(name + "-other").status, MarkerStatus::Created);
}

TEST(SessionMarkers, ANameTooLongForASocketAddressFails) {
    const auto attempt = SessionMarkers().Create(std::string(200, 'x'));
    EXPECT_EQ(attempt.status, MarkerStatus::Failed);
    EXPECT_EQ(attempt.marker, nullptr);
}

TEST(SessionMarkers, AMarkerHeldByAnotherProcessVanishesWhenItDies) {
    SessionMarkers markers;
    const auto name = UniqueName("killed-holder");
    HolderProcess holder(name);
    ASSERT_EQ(holder.Report(), "created");
    EXPECT_EQ(markers.Create(name).status, MarkerStatus::AlreadyExists);

    holder.Kill();
    EXPECT_EQ(markers.Create(name).status, MarkerStatus::Created);
}

TEST(SessionMarkers, AnotherProcessSeesTheMarkerThisOneHolds) {
    SessionMarkers markers;
    const auto name = UniqueName("held-here");
    const auto mine = markers.Create(name);
    ASSERT_EQ(mine.status, MarkerStatus::Created);

    HolderProcess other(name);
    EXPECT_EQ(other.Report(), "exists");
    other.Release();
}

TEST(SessionMarkers, AStartedProgramDoesNotKeepTheMarkerAlive) {
    SessionMarkers markers;
    const auto name = UniqueName("inherited");
    auto mine = markers.Create(name);
    ASSERT_EQ(mine.status, MarkerStatus::Created);

    // The child runs on while this process lets its marker go.
    HolderProcess child(UniqueName("unrelated"));
    ASSERT_EQ(child.Report(), "created");
    mine.marker.reset();
    EXPECT_EQ(markers.Create(name).status, MarkerStatus::Created);
}

}  // namespace
}  // namespace updater
