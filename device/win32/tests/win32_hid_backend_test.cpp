#include <gtest/gtest.h>

#include <cstdio>

#include "device/win32/win32_hid_backend.h"

namespace updater {
namespace {

// The test session has no such device: the system lists its HID interfaces and none matches.
TEST(Win32HidBackend, ListsNoInterfaceWithoutTheDeviceAndOpensNoMissingOne) {
    Win32HidBackend backend({0xFFFE, 0xFFFD});
    const auto interfaces = backend.EnumerateInterfaces();
    ASSERT_TRUE(interfaces.has_value());
    EXPECT_TRUE(interfaces->empty());
    EXPECT_EQ(backend.Open("\\\\?\\hid#vid_fffe&pid_fffd#0#{4d1e55b2-f16f-11cf-88cb-001111000030}"),
              nullptr);
}

// With the device attached (a real one, or wine's HID bus over the emulated one of
// scripts/wine-hid-test.sh) every interface of it names the port it is plugged into.
TEST(Win32HidBackend, GivesThePortOfEveryInterfaceOfTheDevice) {
    const auto interfaces = Win32HidBackend().EnumerateInterfaces();
    ASSERT_TRUE(interfaces.has_value());
    if (interfaces->empty())
        GTEST_SKIP() << "no device attached";
    for (const auto& present : *interfaces) {
        std::printf("interface %s\n  port %s\n", present.path.c_str(), present.port.c_str());
        EXPECT_FALSE(present.port.empty()) << present.path;
    }
}

}  // namespace
}  // namespace updater
