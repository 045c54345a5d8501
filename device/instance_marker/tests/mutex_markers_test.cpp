#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "device/instance_marker/mutex_markers.h"

namespace updater {
namespace {

// A name of this test process alone: tests of other processes run in the same session.
std::string TestName(const char* what) {
    return std::string(kInstanceMarkerName) + "_" + what + "_" +
           std::to_string(GetCurrentProcessId());
}

TEST(MutexMarkers, ANameIsHeldOnceUntilItsMarkerIsGone) {
    MutexMarkers markers;
    const std::string name = TestName("held");
    auto first = markers.Create(name);
    ASSERT_EQ(first.status, MarkerStatus::Created);
    ASSERT_NE(first.marker, nullptr);

    // The mutex exists for everyone in the session: another updater would find it.
    const HANDLE seen = OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
    EXPECT_NE(seen, nullptr);
    if (seen != nullptr)
        CloseHandle(seen);

    const auto second = markers.Create(name);
    EXPECT_EQ(second.status, MarkerStatus::AlreadyExists);
    EXPECT_EQ(second.marker, nullptr);
    EXPECT_EQ(markers.Create(TestName("other")).status, MarkerStatus::Created);

    first.marker.reset();
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(markers.Create(name).status, MarkerStatus::Created);
}

TEST(MutexMarkers, ANameThatAnotherProgramHoldsIsTaken) {
    MutexMarkers markers;
    // Another updater's mutex, and a name taken by an object of another kind.
    const std::string mutexName = TestName("mutex");
    const HANDLE other = CreateMutexA(nullptr, FALSE, mutexName.c_str());
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(markers.Create(mutexName).status, MarkerStatus::AlreadyExists);
    CloseHandle(other);
    EXPECT_EQ(markers.Create(mutexName).status, MarkerStatus::Created);

    const std::string eventName = TestName("event");
    const HANDLE event = CreateEventA(nullptr, TRUE, FALSE, eventName.c_str());
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(markers.Create(eventName).status, MarkerStatus::AlreadyExists);
    CloseHandle(event);
}

}  // namespace
}  // namespace updater
