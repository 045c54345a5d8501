/*
 * Defines the wizard's single session and resets it, with the application object, to its load-time
 * values.
 */
#include "engine/wizard_session.h"

namespace updater {

UpdateSession g_session(g_link, g_app, &g_app);

void ResetUpdateState() {
    g_app.FreeBuffers();
    // Assigning a fresh UpdatePackage to the base part clears only the package fields of g_app.
    static_cast<UpdatePackage&>(g_app) = UpdatePackage{};
    g_app.m_bContinuous = 0;
    g_session.BeginUpdate();
    g_session.continuous = false;
    g_session.header = PackageHeader{};
    g_session.cursor = 0;
    g_session.progressBase = 0;
    g_session.poll = PollCounters{};
}

}  // namespace updater
