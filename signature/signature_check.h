#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "signature/public_key.h"
#include "signature/signature_file.h"
#include "signature/signature_verdict.h"

namespace updater::signature {

// Checks `signature` of `data` against the trusted `keys`: the key it names must be among them,
// its signature must verify over the data (or its BLAKE2b-512 digest), and its global signature
// over the signature and the trusted comment. Verified only when one key passes both.
SignatureVerdict CheckSignature(std::span<const std::uint8_t> data, const SignatureFile& signature,
                                std::span<const PublicKey> keys);

}  // namespace updater::signature
