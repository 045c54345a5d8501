#include "cli/standard_output.h"

#include <cstring>

namespace updater::cli {

// Files and devices are handles here, which never take the number of a standard stream, and a
// write to a pipe whose reader has gone fails without a signal.
void GuardStandardStreams() {}

std::string StandardOutputFault(int error) {
    return error != 0 ? std::strerror(error) : "a write failed";
}

}  // namespace updater::cli
