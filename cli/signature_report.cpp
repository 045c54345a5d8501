/*
 * Turns a package's signature verdict into the text line or the JSON object that inspect and flash
 * show. Both go through OnlyRead, so an unknown key met while no trusted key is configured reads
 * as not checked instead of as an untrusted key.
 */
#include "cli/signature_report.h"

#include <fmt/format.h>

namespace updater::cli {

namespace {

using signature::SignatureState;

// Without a trusted key, a signature that was read whole names a key the check did not know.
bool OnlyRead(const signature::SignatureVerdict& verdict, bool checked) {
    // Only UnknownKey is recast; every other state keeps its own wording whether or not a key was
    // checked.
    return !checked && verdict.state == SignatureState::UnknownKey;
}

}  // namespace

std::string SignatureAsText(const signature::SignatureVerdict& verdict, bool checked) {
    // The two states that name no signer end here, before the signer text is built.
    switch (verdict.state) {
        case SignatureState::NoSignatureFile:
            return "none";
        case SignatureState::Malformed:
            return fmt::format("malformed: {}", verdict.detail);
        default:
            break;
    }
    const std::string signer = fmt::format("key {}, trusted comment \"{}\"", verdict.keyId,
                                           signature::PrintableComment(verdict.trustedComment));
    if (OnlyRead(verdict, checked))
        return signer + ": not checked, no trusted key is configured";
    if (verdict.state == SignatureState::Verified)
        return signer + ": verified with a trusted key";
    if (verdict.state == SignatureState::UnknownKey)
        return signer + ": not a trusted key";
    return signer + ": does not verify, " + verdict.detail;
}

nlohmann::json SignatureAsJson(const signature::SignatureVerdict& verdict, bool checked) {
    using nlohmann::json;
    // keyId and trustedComment are null for those same two states; the comment goes out raw here,
    // while the text shows it through PrintableComment.
    const bool named = verdict.state != SignatureState::NoSignatureFile &&
                       verdict.state != SignatureState::Malformed;
    return {
        {"state", OnlyRead(verdict, checked) ? "not-checked" : StateName(verdict.state)},
        {"verified", verdict.state == SignatureState::Verified},
        {"keyId", named ? json(verdict.keyId) : json(nullptr)},
        {"trustedComment", named ? json(verdict.trustedComment) : json(nullptr)},
        {"detail", verdict.detail.empty() ? json(nullptr) : json(verdict.detail)},
    };
}

}  // namespace updater::cli
