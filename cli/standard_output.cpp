#include "cli/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace updater::cli {

CommandEnd FinishStandardOutput(const char* command, CommandEnd end) {
    // The stream keeps what it could not write, so this flush tells why, when anything failed.
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int error = errno;
    // What --help prints goes through std::cout, which writes into stdout as it goes.
    std::cout.flush();
    if (flushed && std::ferror(stdout) == 0 && std::cout.good())
        return end;
    const std::string why = StandardOutputFault(flushed ? 0 : error);
    std::fprintf(stderr,
                 "%s: standard output could not be written (%s): what it shows is incomplete\n",
                 command, why.c_str());
    return Worse(end, CommandEnd::Failed);
}

}  // namespace updater::cli
