/*
 * Replays a package load's messages around the welcome text: the first messagesBeforeWelcome
 * messages, then the welcome text if there is one, then the rest.
 */
#include "engine/package_load_report.h"

namespace updater {

bool ReportPackageLoad(WindowServices& services, const PackageLoad& load, UpdatePackage& package) {
    for (std::size_t i = 0; i < load.messagesBeforeWelcome; ++i)
        services.ShowMessage(StandardMessage(load.messages[i]));
    if (load.welcomeText)
        services.SetWelcomeText(*load.welcomeText);
    for (std::size_t i = load.messagesBeforeWelcome; i < load.messages.size(); ++i)
        services.ShowMessage(StandardMessage(load.messages[i]));
    // The buffers are freed only when the load failed.
    if (load.loaded)
        return true;
    package.FreeBuffers();
    return false;
}

}  // namespace updater
