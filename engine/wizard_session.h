#pragma once

#include "app/update_app.h"
#include "device/hid_link.h"
#include "engine/update_session.h"

namespace updater {

// The wizard's one update session, on the wizard's link and package. The process-wide names
// of the wizard point into it.
extern UpdateSession g_session;

inline PackageHeader& g_header = g_session.header;  // working copy of the package header
inline PackageVersion& g_packageVersion = g_app.version;
inline std::uint8_t& g_progressBase = g_session.progressBase;
inline std::uint32_t& g_progressTicks = g_session.progressTicks;
inline std::uint32_t& g_progressTotal = g_session.progressTotal;
inline std::int32_t& g_absentTicks = g_session.poll.absentTicks;
inline std::int32_t& g_presentTicks = g_session.poll.presentTicks;
inline std::int32_t& g_deviceHandled = g_session.poll.deviceHandled;

// Puts the application object and the wizard's session back to their values at load.
void ResetUpdateState();

}  // namespace updater
