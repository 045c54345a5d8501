#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace updater::signature {

using KeyNumber = std::array<std::uint8_t, 8>;
using Ed25519PublicKey = std::array<std::uint8_t, 32>;

// A public key in the minisign format: the random key number that signatures name, and the
// Ed25519 key.
struct PublicKey {
    KeyNumber keyNumber{};
    Ed25519PublicKey key{};
};

// A parse that failed says why.
struct PublicKeyParse {
    std::optional<PublicKey> key;
    std::string error;
};

// A public-key file ("untrusted comment: ..." and the base64 line) or the base64 line alone.
PublicKeyParse ParsePublicKey(std::string_view text);

// The key ID as minisign prints it: the key number as a little-endian 64-bit number, in 16
// upper-case hex digits.
std::string KeyIdText(const KeyNumber& keyNumber);

}  // namespace updater::signature
