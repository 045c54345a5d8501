/*
 * Tests HidrawBackend against a MockHidrawTree and skips when the tree cannot be set up. Each test
 * adds nodes with chosen numbers, IDs, USB port paths and serials. It then checks three things:
 * EnumerateInterfaces keeps only nodes with the backend's IDs, ordered by node number, with each
 * port and serial; Open gives the IDs of the node it opened; Open fails on a node that is not
 * there.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "device/hidraw/hidraw_backend.h"
#include "device/hidraw/tests/mock_hidraw_tree.h"

namespace updater {
namespace {

using testing::HidrawPath;
using testing::MockHidrawTree;

// The backend's default IDs, the only ones the enumeration tests expect listed.
constexpr HidAttributes kDevice = HidrawBackend::kUpdaterDevice;
// A different vendor and product: enumeration skips it, but Open still opens its node.
constexpr HidAttributes kOtherDevice{0x046D, 0xC52B};

TEST(HidrawEnumeration, ListsTheDevicesNodesInNodeOrderAndNothingElse) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, HidAttributes>> devices;  // node number, IDs
        std::vector<std::string> expected;
    };
    // The skip case changes only the product of one node and only the vendor of another, so each
    // comparison is checked alone. The last case adds nodes out of order to test the sorting.
    const Case cases[] = {
        {"no device", {}, {}},
        {"the device", {{0, kDevice}}, {HidrawPath(0)}},
        {"other products and vendors skipped",
         {{0, {0x0416, 0xB502}}, {1, kDevice}, {2, {0x0417, 0xB501}}},
         {HidrawPath(1)}},
        {"two devices, hidraw2 before hidraw10",
         {{10, kDevice}, {3, kOtherDevice}, {2, kDevice}},
         {HidrawPath(2), HidrawPath(10)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh tree per case, so no case sees the nodes of the one before.
        MockHidrawTree tree;
        if (!tree.Active())
            GTEST_SKIP() << MockHidrawTree::kInactive;
        for (const auto& [number, ids] : c.devices)
            tree.AddDevice(number, ids);

        const auto listed = HidrawBackend().EnumerateInterfaces();
        ASSERT_TRUE(listed.has_value());
        std::vector<std::string> paths;
        for (const auto& present : *listed)
            paths.push_back(present.path);
        EXPECT_EQ(paths, c.expected);
    }
}

// Each device with the port path of the USB device it belongs to, on a root port or behind
// hubs: what tells two devices apart across their resets.
TEST(HidrawEnumeration, GivesEachDeviceItsUsbPortPath) {
    MockHidrawTree tree;
    if (!tree.Active())
        GTEST_SKIP() << MockHidrawTree::kInactive;
    tree.AddDevice(4, kDevice, "1-1.3");
    tree.AddDevice(2, kDevice, "1-1.2");
    tree.AddDevice(3, kOtherDevice, "1-1.4");
    tree.AddDevice(7, kDevice, "2-3.1.4");
    tree.AddDevice(9, kDevice);

    const auto listed = HidrawBackend().EnumerateInterfaces();
    ASSERT_TRUE(listed.has_value());
    // Node 3 is missing because its IDs differ. Node 9, added without a port, shows the port the
    // mock tree gives such a node.
    EXPECT_EQ(*listed, (std::vector<HidInterface>{{HidrawPath(2), "1-1.2"},
                                                  {HidrawPath(4), "1-1.3"},
                                                  {HidrawPath(7), "2-3.1.4"},
                                                  {HidrawPath(9), "1-10"}}));
}

// The USB device's serial number string from sysfs; a device without one has none, and the
// serial of a device behind a hub is its own, not the hub's.
TEST(HidrawEnumeration, GivesEachDeviceItsUsbSerialNumber) {
    MockHidrawTree tree;
    if (!tree.Active())
        GTEST_SKIP() << MockHidrawTree::kInactive;
    tree.AddDevice(1, kDevice, "1-1.1", "A1B2C3");
    tree.AddDevice(2, kDevice, "1-1.2");
    tree.AddDevice(3, kDevice, "3-2", "SN 0042");

    const auto listed = HidrawBackend().EnumerateInterfaces();
    ASSERT_TRUE(listed.has_value());
    // A device without a serial gives an empty string. The space inside "SN 0042" is kept, since
    // only trailing whitespace is trimmed.
    EXPECT_EQ(*listed, (std::vector<HidInterface>{{HidrawPath(1), "1-1.1", "A1B2C3"},
                                                  {HidrawPath(2), "1-1.2", ""},
                                                  {HidrawPath(3), "3-2", "SN 0042"}}));
}

TEST(HidrawEnumeration, OpenGivesTheIdsOfTheNodeItOpened) {
    MockHidrawTree tree;
    if (!tree.Active())
        GTEST_SKIP() << MockHidrawTree::kInactive;
    tree.AddDevice(0, kDevice);
    tree.AddDevice(1, kOtherDevice);
    HidrawBackend backend;

    // The IDs are looked up for the opened path, so node 1 reports kOtherDevice rather than the
    // backend's own IDs.
    for (const auto& [number, ids] : {std::pair{0, kDevice}, std::pair{1, kOtherDevice}}) {
        SCOPED_TRACE(HidrawPath(number));
        const auto connection = backend.Open(HidrawPath(number));
        ASSERT_NE(connection, nullptr);
        const auto attributes = connection->GetAttributes();
        ASSERT_TRUE(attributes.has_value());
        EXPECT_EQ(attributes->vendorId, ids.vendorId);
        EXPECT_EQ(attributes->productId, ids.productId);
    }
    // There is no node 7, so opening it fails and Open returns null.
    EXPECT_EQ(backend.Open(HidrawPath(7)), nullptr);
}

}  // namespace
}  // namespace updater
