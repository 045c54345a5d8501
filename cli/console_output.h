#pragma once

namespace updater::cli {

// Makes standard output and standard error take UTF-8 text as it is: every message is UTF-8.
void PrepareConsoleOutput();

}  // namespace updater::cli
