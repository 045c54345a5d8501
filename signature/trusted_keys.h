#pragma once

#include <optional>
#include <string>
#include <vector>

#include "signature/public_key.h"

namespace updater::signature {

// The keys a program trusts, and what was wrong with the sources it took them from. Once any
// source holds a key file, refused ones included, every package needs a signature that verifies
// with one of `keys`: a key file that is refused must not turn the check off.
struct TrustedKeys {
    std::vector<PublicKey> keys;
    std::vector<std::string> warnings;
    bool required = false;
};

// The keys every program trusts: those built in at configure time and, on Linux, those of the
// root-owned folder /etc/device-updater/trusted-keys.
TrustedKeys SystemTrustedKeys();

// The system's keys and the --trusted-key values, each a public-key file or the key's base64
// line. A value that is neither comes back as the usage error to show.
struct CommandLineKeys {
    TrustedKeys trusted;
    std::optional<std::string> usageError;
};
CommandLineKeys TrustedKeysWith(const std::vector<std::string>& trustedKeyOptions);

// One --trusted-key value added to `keys`; the error text when it is no key.
std::optional<std::string> AddKeyOption(TrustedKeys& keys, const std::string& value);

}  // namespace updater::signature
