#pragma once

#include <span>

#include "signature/trusted_keys.h"

namespace updater::signature {

// A public key built into the programs: the file it came from and its base64 line.
struct BuiltInKey {
    const char* file;
    const char* line;
};

// The keys named by the CMake option UPDATER_TRUSTED_KEY_FILES. A program built with a
// different set (a test variant) links an object file of its own that defines this function.
std::span<const BuiltInKey> BuiltInKeys();

void AddBuiltInKeys(TrustedKeys& keys, std::span<const BuiltInKey> builtIn);

}  // namespace updater::signature
