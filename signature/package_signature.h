#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "signature/public_key.h"
#include "signature/signature_verdict.h"

namespace updater::signature {

// The detached signature beside a package: PACKAGE.minisig.
std::string SignaturePath(const std::string& packagePath);

// Reads the signature beside `packagePath` and checks it over `packageBytes`, the package's
// bytes as they will be used, against `keys` (none: the verdict is UnknownKey with the key ID
// and the trusted comment, for a caller that only shows them).
SignatureVerdict CheckPackageSignature(const std::string& packagePath,
                                       std::span<const std::uint8_t> packageBytes,
                                       std::span<const PublicKey> keys);

}  // namespace updater::signature
