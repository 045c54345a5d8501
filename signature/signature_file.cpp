/*
 * Parses a minisign signature file of exactly four lines into a SignatureFile, and returns the
 * first problem found as a reason. Line two decodes to the algorithm, key number and signature.
 * Line three holds the trusted comment and line four the global signature. The checks run in line
 * order, so the reason always names the earliest bad or missing line.
 */
#include "signature/signature_file.h"

#include <algorithm>
#include <vector>

#include "signature/minisign_text.h"

namespace updater::signature {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
// The space belongs to the prefix, so the stored comment starts just after it.
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// The decoded signature line holds 2 algorithm bytes, 8 key-number bytes and a 64-byte Ed25519
// signature: 74 bytes.
constexpr std::size_t kSignatureLineBytes = 2 + 8 + 64;

}  // namespace

SignatureFileParse ParseSignatureFile(std::string_view text) {
    const std::vector<std::string_view> lines = TextLines(text);
    if (lines.empty())
        return {std::nullopt, "it is empty"};
    // Only the prefix is checked. The rest of the untrusted comment is ignored.
    if (!lines[0].starts_with(kUntrustedPrefix))
        return {std::nullopt, "it does not start with an untrusted comment line"};
    if (lines.size() < 2)
        return {std::nullopt, "it ends before its signature line"};
    const auto line = DecodeBase64(lines[1], kSignatureLineBytes);
    if (!line)
        return {std::nullopt, "its signature line is not the base64 text of a signature"};
    SignatureFile file;
    const std::uint8_t a = (*line)[0];
    const std::uint8_t b = (*line)[1];
    // "Ed" means the signature covers the data itself, and "ED" means it covers the data's BLAKE2b
    // digest. Any other pair is refused before the key number is read.
    if (a == 'E' && b == 'd') {
        file.signedData = SignedData::File;
    } else if (a == 'E' && b == 'D') {
        file.signedData = SignedData::Blake2bDigest;
    } else {
        return {std::nullopt, "its signature algorithm is not one of Ed25519's"};
    }
    std::copy_n(line->begin() + 2, file.keyNumber.size(), file.keyNumber.begin());
    std::copy_n(line->begin() + 10, file.signature.size(), file.signature.begin());
    if (lines.size() < 3)
        return {std::nullopt, "it ends before its trusted comment"};
    if (!lines[2].starts_with(kTrustedPrefix))
        return {std::nullopt, "its third line is not a trusted comment"};
    // TextLines has already cut the line at its line break and dropped a carriage return before
    // it, so the comment holds no line feed.
    file.trustedComment = std::string(lines[2].substr(kTrustedPrefix.size()));
    if (lines.size() < 4)
        return {std::nullopt, "it ends before the signature of its trusted comment"};
    // The decoded text must be exactly globalSignature.size() bytes, so the copy below fills the
    // array exactly.
    const auto global = DecodeBase64(lines[3], file.globalSignature.size());
    if (!global)
        return {std::nullopt,
                "the signature of its trusted comment is not the base64 text of a signature"};
    std::copy(global->begin(), global->end(), file.globalSignature.begin());
    // Extra lines are only reported once the first four lines have parsed.
    if (lines.size() > 4)
        return {std::nullopt, "it has lines after the signature of its trusted comment"};
    return {std::move(file), {}};
}

}  // namespace updater::signature
