#pragma once

#include "engine/update_engine.h"

namespace updater::ui::win32 {

// The Windows program's start-up: the common controls, the clock, trace and device of
// ProgramRun (UPDATE_TICK, UPDATE_TRACE, UPDATE_DEVICE), then the wizard from the welcome page
// on, and the buffers' release when it is over. Returns the exit status.
int RunUpdaterProgram(Variant variant);

}  // namespace updater::ui::win32
