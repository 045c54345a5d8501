#include <gtest/gtest.h>

#include "device/win32/win32_hid_backend.h"

namespace updater {
namespace {

// The test session has no such device: the system lists its HID interfaces and none matches.
TEST(Win32HidBackend, ListsNoInterfaceWithoutTheDeviceAndOpensNoMissingOne) {
    Win32HidBackend backend({0xFFFE, 0xFFFD});
    const auto paths = backend.EnumerateInterfaces();
    ASSERT_TRUE(paths.has_value());
    EXPECT_TRUE(paths->empty());
    EXPECT_EQ(backend.Open("\\\\?\\hid#vid_fffe&pid_fffd#0#{4d1e55b2-f16f-11cf-88cb-001111000030}"),
              nullptr);
}

}  // namespace
}  // namespace updater
