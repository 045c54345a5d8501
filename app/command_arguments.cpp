/*
 * Builds an argv-style array, ended by nullptr, of pointers into strings the caller keeps.
 */
#include "app/command_arguments.h"

namespace updater {

std::vector<char*> ArgumentPointers(std::vector<std::string>& arguments) {
    std::vector<char*> pointers;
    // One slot beyond the arguments for the closing nullptr.
    pointers.reserve(arguments.size() + 1);
    for (std::string& argument : arguments)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace updater
