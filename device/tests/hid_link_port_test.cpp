#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/instance_marker/process_local_markers.h"
#include "device/tests/link_fixture.h"

namespace updater {
namespace {

using testing::FakeHidBackend;
using testing::FakeInterface;

using Paths = std::vector<std::string>;

// Three matching devices on three ports of one hub, one of unknown port; links of their own
// (as parallel sessions have) besides link_, all on one session's markers.
class HidLinkPortTest : public testing::LinkTest {
  protected:
    void SetUp() override {
        LinkTest::SetUp();
        backend_.interfaces = {FakeInterface{.path = "hid0", .port = "1-1.1"},
                               FakeInterface{.path = "hid1", .port = "1-1.2"},
                               FakeInterface{.path = "hid2", .port = "1-1.3"},
                               FakeInterface{.path = "nowhere"}};
        link_.Attach(&backend_, &session_);
    }

    // A link of its own on the same backend and markers, bound to `port`.
    std::unique_ptr<HidLink> BoundLink(const std::string& port) {
        auto link = std::make_unique<HidLink>();
        link->Attach(&backend_, &session_);
        link->BindToPort(port);
        return link;
    }

    ProcessLocalMarkers session_;
};

TEST_F(HidLinkPortTest, ABoundLinkOpensOnlyTheDeviceOnItsPort) {
    struct Case {
        const char* what;
        std::string port;
        std::vector<std::string> present;  // paths left on the bus
        std::int32_t devices;
        Paths opened;
        std::string openPort;
    };
    const Case cases[] = {
        {"unbound: the first device",
         "",
         {"hid0", "hid1", "hid2", "nowhere"},
         1,
         {"hid0"},
         "1-1.1"},
        {"unbound: a device of unknown port", "", {"nowhere"}, 1, {"nowhere"}, ""},
        {"bound to a middle port",
         "1-1.2",
         {"hid0", "hid1", "hid2", "nowhere"},
         1,
         {"hid1"},
         "1-1.2"},
        {"its port empty, the neighbours there", "1-1.2", {"hid0", "hid2", "nowhere"}, 0, {}, ""},
        {"a port nobody is on", "2-4", {"hid0", "hid1", "hid2", "nowhere"}, 0, {}, ""},
    };
    const auto all = backend_.interfaces;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        backend_.opened.clear();
        backend_.interfaces.clear();
        for (const auto& i : all) {
            if (std::find(c.present.begin(), c.present.end(), i.path) != c.present.end())
                backend_.interfaces.push_back(i);
        }
        link_.BindToPort(c.port);
        EXPECT_EQ(link_.Open(), c.devices);
        // A device on another port is not even opened.
        EXPECT_EQ(backend_.opened, c.opened);
        EXPECT_EQ(link_.OpenPort(), c.openPort);
        EXPECT_EQ(link_.LastOpenMiss(), c.devices == 0 ? OpenMiss::NoDevice : OpenMiss::None);
        link_.Close();
        EXPECT_EQ(link_.OpenPort(), "");
    }
    link_.BindToPort("");
}

TEST_F(HidLinkPortTest, TwoLinksBoundToOnePortNeverShareItsDevice) {
    const auto first = BoundLink("1-1.2");
    const auto second = BoundLink("1-1.2");
    ASSERT_EQ(first->Open(), 1);
    EXPECT_TRUE(session_.IsHeld(PortMarkerName("1-1.2")));
    // A bound link takes only its port's marker: the single-device programs are not shut out.
    EXPECT_FALSE(session_.IsHeld(kInstanceMarkerName));

    backend_.opened.clear();
    EXPECT_EQ(second->Open(), 0);
    EXPECT_TRUE(backend_.opened.empty());
    EXPECT_EQ(second->OpenPort(), "");
    EXPECT_EQ(second->LastOpenMiss(), OpenMiss::HeldByAnotherUpdater);

    // Once the first lets go, the second gets the device.
    first->Close();
    EXPECT_FALSE(session_.IsHeld(PortMarkerName("1-1.2")));
    EXPECT_EQ(second->Open(), 1);
    EXPECT_EQ(second->OpenPort(), "1-1.2");
}

// A single-device updater passes over a device that a parallel session is writing, and takes
// the updaters' marker only for a device it keeps.
TEST_F(HidLinkPortTest, AnUnboundLinkSkipsADeviceWhosePortIsHeld) {
    const auto session = BoundLink("1-1.1");
    ASSERT_EQ(session->Open(), 1);
    const auto elsewhere = session_.HoldAsAnotherUpdater(PortMarkerName("1-1.2"));

    backend_.opened.clear();
    EXPECT_EQ(link_.Open(), 1);
    EXPECT_EQ(link_.OpenPort(), "1-1.3");
    EXPECT_EQ(backend_.opened, Paths{"hid2"});
    EXPECT_TRUE(session_.IsHeld(kInstanceMarkerName));
    EXPECT_TRUE(session_.IsHeld(PortMarkerName("1-1.3")));
    link_.Close();
    EXPECT_FALSE(session_.IsHeld(kInstanceMarkerName));
    EXPECT_FALSE(session_.IsHeld(PortMarkerName("1-1.3")));

    // Every known port held: only the device of unknown port is left.
    const auto third = session_.HoldAsAnotherUpdater(PortMarkerName("1-1.3"));
    EXPECT_EQ(link_.Open(), 1);
    EXPECT_EQ(backend_.opened.back(), "nowhere");
    link_.Close();

    // Every device there is held: held, not missing.
    backend_.interfaces.pop_back();
    EXPECT_EQ(link_.Open(), 0);
    EXPECT_FALSE(session_.IsHeld(kInstanceMarkerName));
    EXPECT_EQ(link_.LastOpenMiss(), OpenMiss::HeldByAnotherUpdater);

    // Another updater holding the updaters' marker still keeps this one off any device.
    const auto other = session_.HoldAsAnotherUpdater(kInstanceMarkerName);
    session->Close();
    EXPECT_EQ(link_.Open(), 0);
    EXPECT_FALSE(session_.IsHeld(PortMarkerName("1-1.1")));
    EXPECT_EQ(link_.LastOpenMiss(), OpenMiss::HeldByAnotherUpdater);
}

// Across the device's reset a hold keeps the port markers as it keeps the updaters' marker,
// and Open does not ask for a marker the link already holds.
TEST_F(HidLinkPortTest, AHoldKeepsThePortMarkersAndTakesEachOnce) {
    testing::FakeMarkers counted;
    link_.Attach(&backend_, &counted);
    {
        MarkerHold hold(link_);
        ASSERT_EQ(link_.Open(), 1);
        link_.Close();
        EXPECT_EQ(counted.live, 2);
        ASSERT_EQ(link_.Open(), 1);
        EXPECT_EQ(counted.created, (Paths{PortMarkerName("1-1.1"), kInstanceMarkerName}));

        // The device comes back on another port: that port's marker is taken too.
        backend_.interfaces.erase(backend_.interfaces.begin());
        ASSERT_EQ(link_.Open(), 1);
        EXPECT_EQ(counted.created.back(), PortMarkerName("1-1.2"));
        EXPECT_EQ(counted.live, 3);
    }
    // The hold ended with the device open: only its own port's marker and the updaters' stay.
    EXPECT_EQ(counted.live, 2);
    link_.Close();
    EXPECT_EQ(counted.live, 0);

    // A bound link under a hold keeps its port's marker alone.
    const auto bound = BoundLink("1-1.3");
    bound->Attach(&backend_, &counted);
    counted.created.clear();
    {
        MarkerHold hold(*bound);
        ASSERT_EQ(bound->Open(), 1);
        bound->Close();
        ASSERT_EQ(bound->Open(), 1);
        bound->Close();
        EXPECT_EQ(counted.created, Paths{PortMarkerName("1-1.3")});
        EXPECT_EQ(counted.live, 1);
    }
    EXPECT_EQ(counted.live, 0);
}

TEST(PortMarkerName, KeepsSafeCharactersAndReplacesTheRest) {
    const struct {
        const char* port;
        const char* name;
    } cases[] = {
        {"1-1.3", "ORVO_UPDATER.port.1-1.3"},
        {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1)#USB(3)",
         "ORVO_UPDATER.port.PCIROOT_0__PCI_1400__USBROOT_0__USB_1__USB_3_"},
        {"Port_#0003.Hub_#0001", "ORVO_UPDATER.port.Port__0003.Hub__0001"},
        {"USB\\VID_0416&PID_B501\\5&2b/x:y z",
         "ORVO_UPDATER.port.USB_VID_0416_PID_B501_5_2b_x_y_z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PortMarkerName(c.port), c.name) << c.port;
}

}  // namespace
}  // namespace updater
