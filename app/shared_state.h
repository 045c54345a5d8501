#pragma once

#include <array>
#include <cstdint>

#include "package/package_header.h"

namespace updater {

// Process-wide values that carry the package and the progress of an update between the parts
// of the updater. The window thread writes the package values before any worker exists; the
// worker owns the progress values; only the window thread touches the poll counters.

inline constexpr std::size_t kVersionTextLength = 14;

extern PackageHeader g_header;                         // working copy of the package header
extern std::array<std::uint8_t, 20> g_packageVersion;  // program "S" sound "C" map, then zeros
extern std::uint8_t g_progressBase;    // bar position when the writing starts: 10, 20 or 30
extern std::uint32_t g_progressTicks;  // progress ticks done in the current flash plan
extern std::uint32_t g_progressTotal;  // progress ticks of the current flash plan
extern std::int32_t g_absentTicks;     // consecutive polls without a device
extern std::int32_t g_presentTicks;    // polls that found a device to be updated
extern std::int32_t g_deviceHandled;   // the connected device has been dealt with

// Puts the application object and every process-wide value back to its value at load.
void ResetUpdateState();

}  // namespace updater
