#pragma once

#include "engine/update_engine.h"
#include "package/package_loader.h"

namespace updater::ui::qt {

// The program's start-up: the device (UPDATE_DEVICE=emulator for the built-in emulated one,
// emulator-same-version for one that reports the package's own version), the trace
// (UPDATE_TRACE=FILE), then the wizard from the welcome page on, and the buffers' release when
// it is over. Returns the exit status.
int RunUpdaterProgram(int argc, char** argv, Variant variant);
// The same with the package and the readme at `package` instead of beside the executable.
int RunUpdaterProgram(int argc, char** argv, Variant variant, const PackagePaths& package);

}  // namespace updater::ui::qt
