/*
 * Defines the shared update values with their load-time values. ResetUpdateState puts every one of
 * them back, along with g_app.
 */
#include "app/shared_state.h"

#include "app/update_app.h"

namespace updater {

PackageHeader g_header{};
std::array<std::uint8_t, 20> g_packageVersion{};
std::uint8_t g_progressBase = 0;
std::uint32_t g_progressTicks = 0;
std::uint32_t g_progressTotal = 0;
std::int32_t g_absentTicks = 0;
std::int32_t g_presentTicks = 0;
// The only value that does not start at zero; the reset restores it to 1 too.
std::int32_t g_deviceHandled = 1;

void ResetUpdateState() {
    // The buffers are freed before g_app is replaced with a fresh object.
    g_app.FreeBuffers();
    g_app = CUpdateApp{};
    g_header = PackageHeader{};
    g_packageVersion.fill(0);
    g_progressBase = 0;
    g_progressTicks = 0;
    g_progressTotal = 0;
    g_absentTicks = 0;
    g_presentTicks = 0;
    g_deviceHandled = 1;
}

}  // namespace updater
