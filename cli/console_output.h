#pragma once

#include <cstddef>

namespace updater::cli {

// Makes standard output and standard error take UTF-8 text as it is: every message is UTF-8.
void PrepareConsoleOutput();

// How many columns the terminal on standard output has; 100 when it does not tell.
std::size_t OutputColumns();

}  // namespace updater::cli
