/*
 * Verifies a parsed minisign signature with libsodium. Only trusted keys whose key number matches
 * the signature's are tried. For each, the Ed25519 signature is checked over the data or over its
 * BLAKE2b digest, then the global signature over the signature bytes and the trusted comment. The
 * verdict always carries the key ID and the trusted comment, and it stays UnknownKey unless some
 * key matches.
 */
#include "signature/signature_check.h"

#include <sodium.h>

namespace updater::signature {

namespace {

bool VerifiesData(std::span<const std::uint8_t> data, const SignatureFile& signature,
                  const PublicKey& key) {
    if (signature.signedData == SignedData::File) {
        return crypto_sign_verify_detached(signature.signature.data(), data.data(), data.size(),
                                           key.key.data()) == 0;
    }
    // An unkeyed generic hash of crypto_generichash_BYTES_MAX (64) bytes is the digest that an
    // "ED" signature signs.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    if (crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0) != 0)
        return false;
    return crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(),
                                       key.key.data()) == 0;
}

bool VerifiesComment(const SignatureFile& signature, const PublicKey& key) {
    // The signed text is the 64 signature bytes followed directly by the trusted comment, without
    // its prefix.
    std::vector<std::uint8_t> signedText(signature.signature.begin(), signature.signature.end());
    signedText.insert(signedText.end(), signature.trustedComment.begin(),
                      signature.trustedComment.end());
    return crypto_sign_verify_detached(signature.globalSignature.data(), signedText.data(),
                                       signedText.size(), key.key.data()) == 0;
}

}  // namespace

SignatureVerdict CheckSignature(std::span<const std::uint8_t> data, const SignatureFile& signature,
                                std::span<const PublicKey> keys) {
    SignatureVerdict verdict;
    verdict.keyId = KeyIdText(signature.keyNumber);
    verdict.trustedComment = signature.trustedComment;
    verdict.state = SignatureState::UnknownKey;
    // sodium_init returns 1 when the library has already started, which passes this check. A
    // negative result means no key can be tried.
    if (sodium_init() < 0) {
        verdict.state = SignatureState::DoesNotVerify;
        verdict.detail = "the cryptographic library did not start";
        return verdict;
    }
    for (const PublicKey& key : keys) {
        // A key with another key number is skipped. If no key matches, the verdict stays
        // UnknownKey.
        if (key.keyNumber != signature.keyNumber)
            continue;
        // A later key with the same number can still verify. Otherwise the detail names the last
        // failure. The comment is only checked once the data verifies.
        verdict.state = SignatureState::DoesNotVerify;
        if (!VerifiesData(data, signature, key)) {
            verdict.detail = "the package or its signature was altered";
        } else if (!VerifiesComment(signature, key)) {
            verdict.detail = "its trusted comment was altered";
        } else {
            verdict.state = SignatureState::Verified;
            // Clears any detail left by an earlier key with the same number that failed.
            verdict.detail.clear();
            return verdict;
        }
    }
    return verdict;
}

}  // namespace updater::signature
