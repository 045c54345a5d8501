/*
 * Flushes every open C output stream, then exits through std::exit with the given status.
 */
#include "app/process_end.h"

#include <cstdio>
#include <cstdlib>

namespace updater {

void EndProcessWithStatus(int status) {
    std::fflush(nullptr);
    std::exit(status);
}

}  // namespace updater
