#include "cli/console_output.h"

namespace updater::cli {

// Terminals and pipes take the bytes as they are.
void PrepareConsoleOutput() {}

}  // namespace updater::cli
