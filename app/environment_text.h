#pragma once

#include <string>

namespace updater {

// The value of the environment variable `name` as UTF-8; empty when it is not set. On Windows it
// comes from the wide environment: a file name in it that the ANSI code page cannot spell stays
// whole.
std::string EnvironmentText(const char* name);

}  // namespace updater
