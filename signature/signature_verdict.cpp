/*
 * Turns a signature verdict into text: the refusal shown to the user for each failing state, a
 * fixed name per state for machine output, and a one-line form of the trusted comment. The three
 * functions share no state and can be called in any order.
 */
#include "signature/signature_verdict.h"

#include <fmt/format.h>

namespace updater::signature {

// Verified yields an empty string. Every other state names either the signature path or the key
// ID, and DoesNotVerify and Malformed append the verdict's detail after a colon.
std::string RefusalText(const SignatureVerdict& verdict, const std::string& signaturePath) {
    switch (verdict.state) {
        case SignatureState::Verified:
            return {};
        case SignatureState::NoSignatureFile:
            return fmt::format(
                "The package is not signed: there is no signature file \"{}\", and a trusted key "
                "is "
                "configured !",
                signaturePath);
        case SignatureState::UnknownKey:
            return fmt::format(
                "The package is signed by the unknown key {}, not by a trusted key !",
                verdict.keyId);
        case SignatureState::DoesNotVerify:
            return fmt::format("The package's signature by the key {} does not verify: {} !",
                               verdict.keyId, verdict.detail);
        case SignatureState::Malformed:
            return fmt::format("The package's signature file \"{}\" is malformed: {} !",
                               signaturePath, verdict.detail);
    }
    // Reached only for a value outside the enumerators, which gets an empty refusal.
    return {};
}

const char* StateName(SignatureState state) {
    switch (state) {
        case SignatureState::Verified:
            return "verified";
        case SignatureState::NoSignatureFile:
            return "no-signature-file";
        case SignatureState::UnknownKey:
            return "unknown-key";
        case SignatureState::DoesNotVerify:
            return "does-not-verify";
        case SignatureState::Malformed:
            return "malformed";
    }
    return "";
}

std::string PrintableComment(const std::string& comment) {
    std::string text = comment;
    for (char& c : text) {
        // The cast to unsigned keeps UTF-8 bytes (0x80 and up) out of the test, so only C0
        // controls and DEL are replaced. For example, "a\tb" becomes "a b".
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            c = ' ';
    }
    return text;
}

}  // namespace updater::signature
