#pragma once

#include <string>

#include "engine/update_engine.h"

namespace updater::ui::qt {

// The program's start-up: --help and --version, the package (the one beside the executable,
// else the file that the command line names, else one chosen in a file chooser), then the clock,
// trace and device of ProgramRun (UPDATE_TICK=N, UPDATE_TRACE=FILE, UPDATE_DEVICE=emulator or
// emulator-same-version), then the wizard from the
// welcome page on, and the buffers' release when it is over. Returns the exit status.
int RunUpdaterProgram(int argc, char** argv, Variant variant);
// The same with `programDirectory` (ending with its separator) in place of the executable's
// directory.
int RunUpdaterProgram(int argc, char** argv, Variant variant, const std::string& programDirectory);

}  // namespace updater::ui::qt
