// update_cli flash --all with the system's markers: the updaters' marker is held for the whole
// run, so that an updater that knows only that marker keeps off every device meanwhile; a run
// that cannot take it does not start.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "device/instance_marker.h"
#include "device/system_device.h"
#include "tests/cli/flash_cli_fixture.h"

namespace updater::testing {
namespace {

using namespace std::chrono_literals;

// The environment variable `name` set to `value` (unset when nullopt) for the object's life.
class ScopedEnvironment {
  public:
    ScopedEnvironment(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        Set(value);
    }
    ~ScopedEnvironment() { Set(old_); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    void Set(const std::optional<std::string>& value) {
#ifdef _WIN32
        _putenv_s(name_, value ? value->c_str() : "");
#else
        if (value) {
            setenv(name_, value->c_str(), 1);
        } else {
            unsetenv(name_);
        }
#endif
    }
    const char* name_;
    std::optional<std::string> old_;
};

// These runs use the system's devices: they must find none, or they would write it.
class FlashMarkersTest : public FlashCliTest {
  protected:
    void SetUp() override {
        const auto found = MakeSystemHidBackend()->EnumerateInterfaces();
        if (found && !found->empty())
            GTEST_SKIP() << "a device is connected to this machine, which these runs would update";
#ifndef _WIN32
        // The markers of these runs in a folder of their own, away from real updaters.
        chmod(runtime_.path().c_str(), 0700);
        runtimeDir_.emplace("XDG_RUNTIME_DIR", runtime_.path().string());
#endif
        package_ = Pack({4096}).path;
    }

    TempDir runtime_;
    std::optional<ScopedEnvironment> runtimeDir_;
    std::string package_;
};

TEST_F(FlashMarkersTest, AnUpdaterThatKnowsOnlyTheUpdatersMarkerKeepsOffTheWholeRun) {
    const auto markers = MakeSystemInstanceMarkers();
    {
        CliProcess run({"flash", "--all", "--wait", "--package", package_});
        ASSERT_TRUE(run.WaitForError("waiting for one", 60s)) << run.err();
        // Another updater's Open takes this marker first and finds it held.
        EXPECT_EQ(markers->Create(kInstanceMarkerName).status, MarkerStatus::AlreadyExists);
#ifndef _WIN32
        run.Signal(SIGINT);
        EXPECT_EQ(run.Wait(30s), 130) << run.err();
#endif
    }  // ended, on Windows by the process's end
    EXPECT_EQ(markers->Create(kInstanceMarkerName).status, MarkerStatus::Created);
}

TEST_F(FlashMarkersTest, ARunDoesNotStartWhileAnotherUpdaterHoldsTheMarker) {
    const auto markers = MakeSystemInstanceMarkers();
    const MarkerAttempt held = markers->Create(kInstanceMarkerName);
    ASSERT_EQ(held.status, MarkerStatus::Created);
    const CliResult run = RunCli({"flash", "--all", "--wait", "--json", "--package", package_});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("another updater is updating a device"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("\"open\""), std::string::npos) << run.out;
}

#ifndef _WIN32
// No private folder for the markers: the run says so and touches no device, rather than write
// one that nothing keeps other updaters off.
TEST_F(FlashMarkersTest, WithoutAPrivateFolderForMarkersARunDoesNotStart) {
    struct stat info;
    const std::string perUser = "/run/user/" + std::to_string(getuid());
    if (lstat(perUser.c_str(), &info) == 0)
        GTEST_SKIP() << perUser << " exists: the markers always have a place here";
    const ScopedEnvironment noRuntime("XDG_RUNTIME_DIR", std::nullopt);
    const ScopedEnvironment noTemp("TMPDIR", runtime_.File("missing"));
    const CliResult run = RunCli({"flash", "--all", "--wait", "--package", package_});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("no private folder for the updaters' markers"), std::string::npos)
        << run.err;
}
#endif

}  // namespace
}  // namespace updater::testing
