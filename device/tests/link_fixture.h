#pragma once

#include <gtest/gtest.h>

#include "app/clock/virtual_clock.h"
#include "device/hid_link.h"
#include "device/tests/fake_hid_backend.h"

namespace updater::testing {

// A link on a fake backend with one matching device, in virtual time.
class LinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        backend_.interfaces = {{"hid0"}};
        link_.Attach(&backend_, &markers_);
    }
    void TearDown() override {
        link_.SetObserver({});
        link_.Close();
        link_.Attach(nullptr, nullptr);
    }

    // Opens the link and returns the device's connection.
    std::shared_ptr<FakeConnection> OpenDevice() {
        EXPECT_EQ(link_.Open(), 1);
        return backend_.connection(backend_.opened.back());
    }

    VirtualClock clock_{1000};
    ScopedClock scope_{clock_};
    FakeHidBackend backend_;
    FakeMarkers markers_;
    HidLink link_;
};

}  // namespace updater::testing
