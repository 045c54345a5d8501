#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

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

TEST(SessionMarkers, MarkersOfOtherDirectoriesAndOtherNamesAreIndependent) {
    testing::TempDir other;
    const auto name = UniqueName("scoped");
    const auto mine = SessionMarkers().Create(name);
    ASSERT_EQ(mine.status, MarkerStatus::Created);
    EXPECT_EQ(SessionMarkers(other.path()).Create(name).status, MarkerStatus::Created);
    EXPECT_EQ(SessionMarkers().Create(name + "-other").status, MarkerStatus::Created);
}

// A name that is no file name is a caller's mistake; a folder where no marker can be made leaves
// the device unprotected, which the caller must hear of, with the reason.
TEST(SessionMarkers, UnusableNamesFailAndUnusableFoldersAreUnavailable) {
    testing::TempDir dir;
    struct {
        const char* what;
        SessionMarkers markers;
        std::string name;
        MarkerStatus status;
        std::string why;  // a part of the reason given
    } cases[] = {
        {"a name with a slash", SessionMarkers(dir.path()), "a/b", MarkerStatus::Failed, ""},
        {"an empty name", SessionMarkers(dir.path()), "", MarkerStatus::Failed, ""},
        {"a name too long for a file", SessionMarkers(dir.path()), std::string(300, 'x'),
         MarkerStatus::Unavailable, "cannot be made"},
        {"no directory", SessionMarkers(RuntimeDirectory{"", "no private folder here"}), "name",
         MarkerStatus::Unavailable, "no private folder here"},
        {"a missing directory", SessionMarkers(dir.File("missing")), "name",
         MarkerStatus::Unavailable, "cannot be made"},
    };
    for (auto& c : cases) {
        const auto attempt = c.markers.Create(c.name);
        EXPECT_EQ(attempt.status, c.status) << c.what;
        EXPECT_EQ(attempt.marker, nullptr) << c.what;
        EXPECT_NE(attempt.why.find(c.why), std::string::npos) << c.what << ": " << attempt.why;
    }
}

// Where the markers go when the usual places are not private: never a folder that another user
// made, nor one that another user may enter; a folder of an unpredictable name when the
// predictable one is taken, the same one for every updater of the user; nothing (with the
// reason) when no private folder can be had at all.
TEST(SessionMarkers, TheRuntimeFolderIsPrivateOrThereIsNone) {
    const uid_t me = getuid();
    const std::string predictable = "device-updater-" + std::to_string(me);
    struct Case {
        const char* what;
        // Prepares the places in `temp`; the result is checked against what it returns:
        // a path that must be chosen, "unpredictable", or "" for none.
        std::function<std::string(RuntimePlaces&, const std::string& temp)> arrange;
    };
    const auto folder = [](const std::string& path, mode_t mode) {
        std::filesystem::create_directory(path);
        chmod(path.c_str(), mode);
        return path;
    };
    std::vector<Case> cases = {
        {"$XDG_RUNTIME_DIR when private",
         [&](RuntimePlaces& places, const std::string& temp) {
             places.xdgRuntimeDir = folder(temp + "/xdg", 0700);
             return places.xdgRuntimeDir;
         }},
        {"not $XDG_RUNTIME_DIR when others may enter it, nor a relative one: the predictable "
         "folder, made private",
         [&](RuntimePlaces& places, const std::string& temp) {
             places.xdgRuntimeDir = folder(temp + "/xdg", 0755);
             return temp + "/" + predictable;
         }},
        {"the predictable name taken by a folder others may write: an unpredictable one",
         [&](RuntimePlaces&, const std::string& temp) {
             folder(temp + "/" + predictable, 0777);
             return std::string("unpredictable");
         }},
        {"the predictable name taken by a link to a private folder: an unpredictable one",
         [&](RuntimePlaces&, const std::string& temp) {
             std::filesystem::create_directory_symlink(folder(temp + "/elsewhere", 0700),
                                                       temp + "/" + predictable);
             return std::string("unpredictable");
         }},
        {"the predictable name taken by a file: an unpredictable one",
         [&](RuntimePlaces&, const std::string& temp) {
             std::ofstream(temp + "/" + predictable) << "x";
             return std::string("unpredictable");
         }},
        {"no folder can be made at all",
         [&](RuntimePlaces& places, const std::string& temp) {
             places.temp = temp + "/missing/deeper";
             return std::string();
         }},
    };
    if (geteuid() == 0) {
        // Only root can give a folder to another user: the predictable name made by "nobody".
        cases.push_back({"the predictable name made private by another user: an unpredictable one",
                         [&](RuntimePlaces&, const std::string& temp) {
                             const std::string taken = folder(temp + "/" + predictable, 0700);
                             EXPECT_EQ(chown(taken.c_str(), 65534, 65534), 0);
                             return std::string("unpredictable");
                         }});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir temp;
        RuntimePlaces places;
        places.user = me;
        places.perUser = temp.File("run-user-missing");
        places.temp = temp.path().string();
        const std::string expected = c.arrange(places, temp.path().string());
        const RuntimeDirectory found = FindPrivateRuntimeDirectory(places);
        if (expected.empty()) {
            EXPECT_EQ(found.path, "");
            EXPECT_NE(found.problem.find("no private folder"), std::string::npos) << found.problem;
            EXPECT_EQ(SessionMarkers(found).Create("name").status, MarkerStatus::Unavailable);
            continue;
        }
        ASSERT_NE(found.path, "") << found.problem;
        EXPECT_TRUE(IsPrivateDirectory(found.path, me));
        if (expected == "unpredictable") {
            EXPECT_TRUE(found.path.starts_with(temp.File(predictable + ".")) &&
                        found.path.size() == temp.File(predictable).size() + 7)
                << found.path;
            // Every updater of the user finds that same folder, and so each other's markers.
            EXPECT_EQ(FindPrivateRuntimeDirectory(places).path, found.path);
        } else {
            EXPECT_EQ(found.path, expected);
        }
        EXPECT_EQ(SessionMarkers(found).Create("name").status, MarkerStatus::Created);
    }
}

// With no private folder a link keeps off every device, bound to a port or not, and says why.
TEST(SessionMarkers, WithoutAPrivateFolderNoDeviceIsKept) {
    VirtualClock clock(1000);
    ScopedClock scope(clock);
    auto bus = std::make_shared<emu::EmulatorBus>();
    bus->Plug(std::make_shared<emu::EmulatedDevice>());
    emu::EmulatorBackend backend(bus);
    SessionMarkers markers(RuntimeDirectory{"", "no private folder for the updaters' markers"});
    for (const std::string& port : {std::string(), emu::EmulatorBus::PortOf(0)}) {
        SCOPED_TRACE(port);
        HidLink link;
        link.Attach(&backend, &markers);
        link.BindToPort(port);
        EXPECT_EQ(link.Open(), 0);
        EXPECT_EQ(link.OpenRefusal(), "no private folder for the updaters' markers");
        link.Attach(nullptr, nullptr);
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
        chmod(open.c_str(), c.mode);
        EXPECT_EQ(IsPrivateDirectory(open, getuid()), c.isPrivate) << c.what;
    }
    chmod(open.c_str(), 0700);
    EXPECT_FALSE(IsPrivateDirectory(open, getuid() + 1)) << "another user's";
    const std::string link = dir.File("link");
    std::filesystem::create_directory_symlink(open, link);
    EXPECT_FALSE(IsPrivateDirectory(link, getuid())) << "a link to a private directory";

    const auto marker = SessionMarkers(open).Create("mode");
    ASSERT_EQ(marker.status, MarkerStatus::Created);
    struct stat info;
    ASSERT_EQ(stat((open + "/mode.lock").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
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

// Markers of this test alone: every name behind a prefix of its own, so that updaters running
// meanwhile on this machine are not disturbed.
class PrefixedMarkers final : public InstanceMarkers {
  public:
    PrefixedMarkers(InstanceMarkers& markers, std::string prefix)
        : markers_(markers), prefix_(std::move(prefix)) {}
    MarkerAttempt Create(const std::string& name) override {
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

    HolderProcess other(prefix + PortMarkerName(emu::EmulatorBus::PortOf(0)));
    ASSERT_EQ(other.Report(), "created");

    struct Case {
        std::string boundTo;
        std::int32_t devices;
        std::string openPort;
    };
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
