/*
 * Parses a minisign public key, given either as its bare base64 line or as a comment line followed
 * by the key line, and formats a key number as a key ID.
 */
#include "signature/public_key.h"

#include <fmt/format.h>

#include <algorithm>

#include "signature/minisign_text.h"

namespace updater::signature {

namespace {

constexpr std::string_view kCommentPrefix = "untrusted comment:";
// The decoded key line holds 2 algorithm bytes, 8 key-number bytes and 32 Ed25519 key bytes: 42 in
// all.
constexpr std::size_t kKeyBytes = 2 + 8 + 32;

}  // namespace

PublicKeyParse ParsePublicKey(std::string_view text) {
    const std::vector<std::string_view> lines = TextLines(text);
    std::string_view line;
    // A single line is taken as the key whatever it starts with. Two lines need the
    // untrusted-comment prefix on the first.
    if (lines.size() == 1) {
        line = lines[0];
    } else if (lines.size() == 2 && lines[0].starts_with(kCommentPrefix)) {
        line = lines[1];
    } else if (lines.empty()) {
        return {std::nullopt, "it is empty"};
    } else {
        return {std::nullopt,
                "it is neither a public-key line nor a comment line followed by a key line"};
    }
    const auto bytes = DecodeBase64(line, kKeyBytes);
    if (!bytes)
        return {std::nullopt, "its key line is not the base64 text of a public key"};
    // The first two decoded bytes must be "Ed". The key number starts at offset 2 and the key at
    // offset 10.
    if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd')
        return {std::nullopt, "it is not an Ed25519 public key"};
    PublicKey key;
    std::copy_n(bytes->begin() + 2, key.keyNumber.size(), key.keyNumber.begin());
    std::copy_n(bytes->begin() + 10, key.key.size(), key.key.begin());
    return {key, {}};
}

std::string KeyIdText(const KeyNumber& keyNumber) {
    std::string text;
    // Walking the bytes from last to first prints them as a little-endian number. Bytes 01, then
    // six 00, then AB give "AB00000000000001".
    for (auto it = keyNumber.rbegin(); it != keyNumber.rend(); ++it)
        text += fmt::format("{:02X}", *it);
    return text;
}

}  // namespace updater::signature
