/*
 * Tests SessionMarkers on the real runtime directory and on temporary ones, using HolderProcess as
 * a second process that holds or tries a marker. They cover holding a name once, and markers in
 * other directories or with other names being independent. They also cover the privacy rules of
 * IsPrivateDirectory, the lock file's mode, a lock freed when its holder is killed, and a lock
 * seen across processes. Two more cover close-on-exec and a HidLink on an emulated three-device
 * bus kept off a port another process holds. Names carry this process's id.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/clock/virtual_clock.h"
#include "device/hid_link.h"
#include "device/instance_marker/session_markers.h"
#include "device/instance_marker/tests/holder_process.h"
#include "emulator/emulated_device.h"
#include "emulator/emulator_backend.h"
#include "emulator/emulator_bus.h"
#include "tests/support/temp_dir.h"

namespace updater {
namespace {

using testing::HolderProcess;

// Test runs go on in parallel (and next to real updaters): each test uses names of its own.
std::string UniqueName(const std::string& what) {
    // With pid 4242 and what "once" this gives updater-test.4242.once, which SessionMarkers turns
    // into updater-test.4242.once.lock.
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
    // The destructor closed the descriptor, which dropped the flock, so the same name can be taken
    // again.
    EXPECT_EQ(markers.Create(name).status, MarkerStatus::Created);
}

TEST(SessionMarkers, MarkersOfOtherDirectoriesAndOtherNamesAreIndependent) {
    testing::TempDir other;
    const auto name = UniqueName("scoped");
    // mine keeps its lock to the end of the test while the next two Creates run: the same name in
    // another directory, then another name in the same directory.
    const auto mine = SessionMarkers().Create(name);
    ASSERT_EQ(mine.status, MarkerStatus::Created);
    EXPECT_EQ(SessionMarkers(other.path()).Create(name).status, MarkerStatus::Created);
    EXPECT_EQ(SessionMarkers().Create(name + "-other").status, MarkerStatus::Created);
}

TEST(SessionMarkers, UnusableNamesAndDirectoriesFail) {
    testing::TempDir dir;
    const struct {
        const char* what;
        std::string directory;
        std::string name;
    } cases[] = {
        {"a name with a slash", dir.path(), "a/b"},
        {"a name too long for a file", dir.path(), std::string(300, 'x')},
        {"no directory", "", "name"},
        {"a missing directory", dir.File("missing"), "name"},
    };
    for (const auto& c : cases) {
        const auto attempt = SessionMarkers(c.directory).Create(c.name);
        EXPECT_EQ(attempt.status, MarkerStatus::Failed) << c.what;
        EXPECT_EQ(attempt.marker, nullptr) << c.what;
    }
}

// The marker lives where no other user may create, lock or replace it.
TEST(SessionMarkers, TheDirectoryIsTheUsersOwnAndPrivate) {
    const std::string directory = SessionMarkers().directory();
    ASSERT_FALSE(directory.empty());
    EXPECT_TRUE(IsPrivateDirectory(directory, getuid()));

    testing::TempDir dir;
    const std::string open = dir.File("open");
    std::filesystem::create_directory(open);
    const struct {
        const char* what;
        mode_t mode;
        bool isPrivate;
    } cases[] = {
        {"only the owner", 0700, true},
        {"others may enter", 0711, false},
        {"the group may write", 0730, false},
        {"everyone may write", 0777, false},
    };
    for (const auto& c : cases) {
        // Each case sets the mode again on the same directory: 0711 fails only on the others'
        // search bit, and 0730 on the group's write and search bits.
        chmod(open.c_str(), c.mode);
        EXPECT_EQ(IsPrivateDirectory(open, getuid()), c.isPrivate) << c.what;
    }
    chmod(open.c_str(), 0700);
    // st_uid must equal the given user, so any other uid, here one more than this one, is refused.
    EXPECT_FALSE(IsPrivateDirectory(open, getuid() + 1)) << "another user's";
    const std::string link = dir.File("link");
    std::filesystem::create_directory_symlink(open, link);
    // lstat sees the link itself, not the 0700 directory it points to.
    EXPECT_FALSE(IsPrivateDirectory(link, getuid())) << "a link to a private directory";

    const auto marker = SessionMarkers(open).Create("mode");
    ASSERT_EQ(marker.status, MarkerStatus::Created);
    struct stat info;
    ASSERT_EQ(stat((open + "/mode.lock").c_str(), &info), 0);
    // The 0600 given to open, less the umask, leaves no group or other permission on the lock
    // file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(SessionMarkers, AMarkerHeldByAnotherProcessVanishesWhenItDies) {
    SessionMarkers markers;
    const auto name = UniqueName("killed-holder");
    HolderProcess holder(name);
    // Waiting for the report ensures the child holds the lock before this process tries the same
    // name.
    ASSERT_EQ(holder.Report(), "created");
    EXPECT_EQ(markers.Create(name).status, MarkerStatus::AlreadyExists);

    // SIGKILL gives the child no chance to clean up, so it is the kernel closing its descriptors
    // that frees the lock. Kill returns only after the child is reaped.
    holder.Kill();
    EXPECT_EQ(markers.Create(name).status, MarkerStatus::Created);
}

TEST(SessionMarkers, AnotherProcessSeesTheMarkerThisOneHolds) {
    SessionMarkers markers;
    const auto name = UniqueName("held-here");
    const auto mine = markers.Create(name);
    ASSERT_EQ(mine.status, MarkerStatus::Created);

    HolderProcess other(name);
    // The child's own SessionMarkers finds the same private directory, so its flock meets the lock
    // held here.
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
    // The child was started while mine was held, but the lock file is opened close-on-exec, so the
    // child got no copy of its descriptor. Resetting mine therefore frees the name even though the
    // child runs on.
    mine.marker.reset();
    EXPECT_EQ(markers.Create(name).status, MarkerStatus::Created);
}

// Markers of this test alone: every name behind a prefix of its own, so that updaters running
// meanwhile on this machine are not disturbed.
class PrefixedMarkers final : public InstanceMarkers {
  public:
    PrefixedMarkers(InstanceMarkers& markers, std::string prefix)
        : markers_(markers), prefix_(std::move(prefix)) {}
    MarkerAttempt Create(const std::string& name) override {
        // Prefixing every name keeps this test's port markers apart from those of any real updater
        // using the same directory.
        return markers_.Create(prefix_ + name);
    }

  private:
    InstanceMarkers& markers_;
    const std::string prefix_;
};

// Another process updating the device on one port of a hub keeps this one off that device:
// a link bound to the port finds nothing, an unbound link passes the device over, and the
// neighbours stay free.
TEST(SessionMarkers, AnotherProcessUpdatingAPortKeepsThisOneOffItsDevice) {
    VirtualClock clock(1000);
    ScopedClock scope(clock);
    auto bus = std::make_shared<emu::EmulatorBus>();
    for (int i = 0; i < 3; ++i)
        bus->Plug(std::make_shared<emu::EmulatedDevice>());
    emu::EmulatorBackend backend(bus);
    SessionMarkers session;
    const std::string prefix = UniqueName("hub") + ".";
    PrefixedMarkers markers(session, prefix);

    // The other process holds port 0's marker under the same prefix the link's markers add, so to
    // the link that port is taken.
    HolderProcess other(prefix + PortMarkerName(emu::EmulatorBus::PortOf(0)));
    ASSERT_EQ(other.Report(), "created");

    struct Case {
        std::string boundTo;
        std::int32_t devices;
        std::string openPort;
    };
    // Bound to port 0 the link opens no device, bound to port 1 it opens that one, and unbound it
    // passes over port 0 and opens port 1.
    const Case cases[] = {
        {emu::EmulatorBus::PortOf(0), 0, ""},
        {emu::EmulatorBus::PortOf(1), 1, emu::EmulatorBus::PortOf(1)},
        {"", 1, emu::EmulatorBus::PortOf(1)},  // any port: the first free one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.boundTo);
        HidLink link;
        link.Attach(&backend, &markers);
        link.BindToPort(c.boundTo);
        EXPECT_EQ(link.Open(), c.devices);
        EXPECT_EQ(link.OpenPort(), c.openPort);
        link.Close();
        link.Attach(nullptr, nullptr);
    }
    other.Release();
}

}  // namespace
}  // namespace updater
