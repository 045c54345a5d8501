/*
 * Small console text helpers: one flattens a string onto one bounded line, the other prints a
 * flash remark on standard error.
 */
#include "cli/console_text.h"

#include <cstdio>

namespace updater::cli {

std::string OneLine(const std::string& text, std::size_t width) {
    std::string out;
    for (char c : text) {
        if (out.size() == width)
            break;
        out += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
    }
    return out;
}

void SayFlash(const std::string& text) {
    std::fprintf(stderr, "flash: %s\n", text.c_str());
}

}  // namespace updater::cli
