#pragma once

#include <string>

#include "signature/trusted_keys.h"

namespace updater::signature {

inline constexpr const char* kSystemTrustedKeyFolder = "/etc/device-updater/trusted-keys";

// Adds the keys of the *.pub files in `folder`. A folder that does not exist adds nothing. A
// key file, or the folder, that a user other than root and the one running the program owns,
// or that its group or others can write, is refused with a warning, as is a file that holds no
// key: whoever can write there could make the program trust their key. The programs read
// kSystemTrustedKeyFolder; tests name a folder of their own.
void AddFolderKeys(TrustedKeys& keys, const std::string& folder);

}  // namespace updater::signature
