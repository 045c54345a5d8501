/*
 * Reads a variable with std::getenv. An unset variable gives an empty string, not a null pointer.
 */
#include <cstdlib>

#include "app/environment_text.h"

namespace updater {

std::string EnvironmentText(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace updater
