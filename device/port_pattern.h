#pragma once

#include <string>

namespace updater {

// Whether the USB port path `port` matches `pattern`: the same name, or a pattern whose "*"
// stands for any run of characters ("1-1.*" matches "1-1.3" and "1-1.3.2", "*.4" matches
// "2-1.4").
bool PortMatches(const std::string& pattern, const std::string& port);

}  // namespace updater
