#pragma once

#include "engine/update_engine.h"
#include "package/package_loader.h"

namespace updater::ui::qt {

// The program's start-up: the clock, trace and device of ProgramRun (UPDATE_TICK=N,
// UPDATE_TRACE=FILE, UPDATE_DEVICE=emulator or emulator-same-version), then the wizard from the
// welcome page on, and the buffers' release when it is over. Returns the exit status.
int RunUpdaterProgram(int argc, char** argv, Variant variant);
// The same with the package and the readme at `package` instead of beside the executable.
int RunUpdaterProgram(int argc, char** argv, Variant variant, const PackagePaths& package);

}  // namespace updater::ui::qt
