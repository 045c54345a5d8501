/*
 * Copies the arguments as they stand, taking POSIX bytes as UTF-8.
 */
#include "app/command_arguments.h"

namespace updater {

std::vector<std::string> CommandArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

}  // namespace updater
