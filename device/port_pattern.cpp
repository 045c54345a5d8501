#include "device/port_pattern.h"

namespace updater {

bool PortMatches(const std::string& pattern, const std::string& port) {
    // Glob matching with "*" only, by backtracking to the last star: linear in practice.
    std::size_t p = 0, s = 0;
    std::size_t star = std::string::npos, resume = 0;
    while (s < port.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = s;
        } else if (p < pattern.size() && pattern[p] == port[s]) {
            ++p;
            ++s;
        } else if (star != std::string::npos) {
            p = star + 1;
            s = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

}  // namespace updater
