#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "app/runtime_random.h"
#include "device/hid_link.h"
#include "package/package_header.h"
#include "package/package_validation.h"
#include "package/update_package.h"

namespace updater {

// The continuous-mode poll's counters.
struct PollCounters {
    std::int32_t absentTicks = 0;    // consecutive polls without a device
    std::int32_t presentTicks = 0;   // polls that found a device to be updated
    std::int32_t deviceHandled = 1;  // the connected device has been dealt with
};

// Everything one update of one device works with: its link, the package (shared, read-only),
// the flash plan's working values, what the update shows and the continuous-mode poll. Any
// number of sessions run side by side, each on its own link.
struct UpdateSession {
    UpdateSession(HidLink& sessionLink, const UpdatePackage& sessionPackage)
        : link(sessionLink), package(sessionPackage) {}
    UpdateSession(const UpdateSession&) = delete;
    UpdateSession& operator=(const UpdateSession&) = delete;

    // Puts back what one update shows and works with, before the next update starts.
    void BeginUpdate() {
        percent.store(0, std::memory_order_release);
        remainingMs = 0;
        progressTicks = 0;
        progressTotal = 0;
    }

    // Runs the package tests over the package and takes their results as the flash plan's
    // starting values: header, progress counters and cursor.
    PackageValidation TestPackage();

    HidLink& link;
    const UpdatePackage& package;
    // Continuous mode: the over command is left out, the device stays in update mode.
    bool continuous = false;

    // The flash plan's working values, set by the package tests.
    PackageHeader header{};
    std::uint32_t cursor = 0;      // the flash plan's read position in the package
    std::uint8_t progressBase = 0;    // bar position when the writing starts: 10, 20 or 30
    std::uint32_t progressTicks = 0;  // progress ticks done in the current flash plan
    std::uint32_t progressTotal = 0;  // progress ticks of the current flash plan

    // The bar's percentage, written by the worker and read by whoever shows the update:
    // release on write, acquire on read.
    std::atomic<std::int32_t> percent{0};
    // Worker-only.
    std::uint32_t remainingMs = 0;

    RuntimeRandom random;  // the flash records' generator, seeded per record
    PollCounters poll;
};

}  // namespace updater
