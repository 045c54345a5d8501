// libFuzzer target: the input is a minisign signature file and a public key (a file or its bare
// line), both of which come from outside the program, separated by the first NUL byte; without
// one, the whole input is tried as each. When both parse, the signature is checked over the
// input itself with that key, as an updater checks a package.
//
// Besides the sanitizers, the target aborts when a parser breaks its contract: a parsed
// signature's trusted comment is one line, a refusal always says why, and a key ID is 16
// upper-case hex digits.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

#include "signature/public_key.h"
#include "signature/signature_check.h"
#include "signature/signature_file.h"

namespace {

using namespace updater::signature;

void Expect(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "broken contract: %s\n", what);
        std::abort();
    }
}

bool IsKeyId(const std::string& text) {
    if (text.size() != 16)
        return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::size_t split = text.find('\0');
    const std::string_view signatureText = text.substr(0, split);
    const std::string_view keyText =
        split == std::string_view::npos ? text : text.substr(split + 1);
    const SignatureFileParse signature = ParseSignatureFile(signatureText);
    Expect(signature.file.has_value() != !signature.error.empty(),
           "a signature parse gives either a file or a reason");
    if (signature.file) {
        Expect(signature.file->trustedComment.find('\n') == std::string::npos,
               "a trusted comment is one line");
        Expect(IsKeyId(KeyIdText(signature.file->keyNumber)), "a key ID is 16 hex digits");
    }
    const PublicKeyParse key = ParsePublicKey(keyText);
    Expect(key.key.has_value() != !key.error.empty(), "a key parse gives either a key or a reason");
    if (signature.file && key.key) {
        const PublicKey keys[] = {*key.key};
        const SignatureVerdict verdict =
            CheckSignature(std::span(data, size), *signature.file, keys);
        Expect(verdict.state != SignatureState::Verified || verdict.detail.empty(),
               "a verified signature has nothing wrong with it");
    }
    return 0;
}
