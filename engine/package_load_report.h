#pragma once

#include "app/window_services.h"
#include "package/package_loader.h"
#include "package/update_package.h"

namespace updater {

// Shows what loading the package came to, as the welcome page does: the messages and the
// welcome text in the order the load met them. A load that failed then releases `package`'s
// buffers. Returns whether the package was loaded: when not, the program ends with status 1.
bool ReportPackageLoad(WindowServices& services, const PackageLoad& load, UpdatePackage& package);

}  // namespace updater
