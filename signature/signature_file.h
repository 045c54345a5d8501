#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "signature/public_key.h"

namespace updater::signature {

// What a minisign signature signs: the file itself, or its BLAKE2b-512 digest.
enum class SignedData { File, Blake2bDigest };

using Ed25519Signature = std::array<std::uint8_t, 64>;

// A detached signature file in the minisign format: the signature of the file by the key
// `keyNumber`, and the global signature over that signature and the trusted comment.
struct SignatureFile {
    SignedData signedData = SignedData::Blake2bDigest;
    KeyNumber keyNumber{};
    Ed25519Signature signature{};
    std::string trustedComment;
    Ed25519Signature globalSignature{};
};

// A parse that failed says why.
struct SignatureFileParse {
    std::optional<SignatureFile> file;
    std::string error;
};

SignatureFileParse ParseSignatureFile(std::string_view text);

}  // namespace updater::signature
