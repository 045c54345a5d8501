#pragma once

#include <gtest/gtest.h>

#include "app/clock/virtual_clock.h"
#include "device/hid_link.h"
#include "device/tests/fake_hid_backend.h"

namespace updater::testing {

// g_link on a fake backend with one matching device, in virtual time.
class LinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        backend_.interfaces = {{"hid0"}};
        g_link.ClearHaltForTesting();
        g_link.Attach(&backend_, &markers_);
    }
    void TearDown() override {
        g_link.SetObserver({});
        g_link.Close();
        g_link.Attach(nullptr, nullptr);
        g_link.ClearHaltForTesting();
    }

    // Opens the link and returns the device's connection.
    std::shared_ptr<FakeConnection> OpenDevice() {
        EXPECT_EQ(g_link.Open(), 1);
        return backend_.connection(backend_.opened.back());
    }

    VirtualClock clock_{1000};
    ScopedClock scope_{clock_};
    FakeHidBackend backend_;
    FakeMarkers markers_;
};

}  // namespace updater::testing
