#pragma once

#include <string>

namespace updater::signature {

// What checking a package's signature came to. Only Verified lets a package through once a
// trusted key is configured.
enum class SignatureState {
    Verified,
    NoSignatureFile,
    UnknownKey,     // signed by a key that is not trusted
    DoesNotVerify,  // by a trusted key's number, but the package, signature or comment differ
    Malformed,      // the signature file is no minisign signature
};

struct SignatureVerdict {
    SignatureState state = SignatureState::NoSignatureFile;
    std::string keyId;           // the signing key's ID, once the signature line was read
    std::string trustedComment;  // as the file has it; vouched for only when Verified
    std::string detail;          // Malformed and DoesNotVerify: what was wrong
};

// The refusal shown for a verdict that is not Verified.
std::string RefusalText(const SignatureVerdict& verdict, const std::string& signaturePath);

// A stable name of the state, for JSON and traces.
const char* StateName(SignatureState state);

// The trusted comment as one line of text: control characters become spaces.
std::string PrintableComment(const std::string& comment);

}  // namespace updater::signature
