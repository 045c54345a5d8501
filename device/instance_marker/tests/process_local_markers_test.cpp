/*
 * Tests ProcessLocalMarkers against a single registry. A name is held once until its marker is
 * destroyed, and a name held through HoldAsAnotherUpdater blocks Create the same way. The failing
 * switch yields Failed with nothing held, and a marker may be destroyed after the
 * ProcessLocalMarkers that made it.
 */
#include <gtest/gtest.h>

#include "device/instance_marker/process_local_markers.h"

namespace updater {
namespace {

TEST(ProcessLocalMarkers, ANameIsHeldOnceUntilItsMarkerIsGone) {
    ProcessLocalMarkers markers;
    auto first = markers.Create(kInstanceMarkerName);
    ASSERT_EQ(first.status, MarkerStatus::Created);
    ASSERT_NE(first.marker, nullptr);

    const auto second = markers.Create(kInstanceMarkerName);
    EXPECT_EQ(second.status, MarkerStatus::AlreadyExists);
    EXPECT_EQ(second.marker, nullptr);
    // A different name is independent of the one already held.
    EXPECT_EQ(markers.Create("another name").status, MarkerStatus::Created);

    first.marker.reset();
    // Resetting the marker runs its destructor, which erases the name from the shared set.
    EXPECT_FALSE(markers.IsHeld(kInstanceMarkerName));
    EXPECT_EQ(markers.Create(kInstanceMarkerName).status, MarkerStatus::Created);
}

TEST(ProcessLocalMarkers, AnotherUpdaterHoldingTheNameIsSeenUntilItLetsGo) {
    ProcessLocalMarkers markers;
    auto other = markers.HoldAsAnotherUpdater(kInstanceMarkerName);
    ASSERT_NE(other, nullptr);
    // A second holder of a held name gets nullptr, just as Create gets AlreadyExists.
    EXPECT_EQ(markers.HoldAsAnotherUpdater(kInstanceMarkerName), nullptr);
    EXPECT_EQ(markers.Create(kInstanceMarkerName).status, MarkerStatus::AlreadyExists);

    other.reset();
    EXPECT_EQ(markers.Create(kInstanceMarkerName).status, MarkerStatus::Created);
}

TEST(ProcessLocalMarkers, FailingCreatesHoldNothing) {
    ProcessLocalMarkers markers;
    markers.SetFailing(true);
    const auto failed = markers.Create(kInstanceMarkerName);
    EXPECT_EQ(failed.status, MarkerStatus::Failed);
    EXPECT_EQ(failed.marker, nullptr);
    // Create returns Failed before reaching HoldAsAnotherUpdater, so nothing was inserted.
    EXPECT_FALSE(markers.IsHeld(kInstanceMarkerName));

    markers.SetFailing(false);
    EXPECT_EQ(markers.Create(kInstanceMarkerName).status, MarkerStatus::Created);
}

TEST(ProcessLocalMarkers, AMarkerMayOutliveItsRegistry) {
    std::unique_ptr<InstanceMarker> marker;
    {
        ProcessLocalMarkers markers;
        // The marker keeps a shared_ptr to the registry, so the set outlives markers when it
        // leaves this scope.
        marker = markers.Create(kInstanceMarkerName).marker;
    }
    ASSERT_NE(marker, nullptr);
    marker.reset();  // must not touch freed memory (checked under AddressSanitizer)
}

}  // namespace
}  // namespace updater
