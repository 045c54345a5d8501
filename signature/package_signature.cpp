/*
 * Finds the detached signature file beside a package, reads it within a 64 KiB bound, parses it
 * and checks it over the package bytes. Each way the file can fail to read or parse becomes a
 * Malformed verdict with a reason.
 */
#include "signature/package_signature.h"

#include <filesystem>
#include <system_error>

#include "package/whole_file.h"
#include "signature/signature_check.h"
#include "signature/signature_file.h"

namespace updater::signature {

namespace {

// Four lines with a one-line trusted comment; minisign keeps comments far shorter.
constexpr std::size_t kMaxSignatureFileBytes = 64 * 1024;

// The other fields keep their defaults, so a Malformed verdict carries no key ID or trusted
// comment.
SignatureVerdict Malformed(std::string detail) {
    SignatureVerdict verdict;
    verdict.state = SignatureState::Malformed;
    verdict.detail = std::move(detail);
    return verdict;
}

}  // namespace

std::string SignaturePath(const std::string& packagePath) {
    return packagePath + ".minisig";
}

SignatureVerdict CheckPackageSignature(const std::string& packagePath,
                                       std::span<const std::uint8_t> packageBytes,
                                       std::span<const PublicKey> keys) {
    const std::string path = SignaturePath(packagePath);
    const WholeFile file = ReadWholeFile(path, kMaxSignatureFileBytes);
    switch (file.status) {
        case WholeFileStatus::Read:
            break;
        case WholeFileStatus::CannotOpen: {
            std::error_code error;
            // symlink_status does not follow a link, so a dangling link counts as an existing
            // entry. It is reported Malformed rather than as a missing signature.
            if (!std::filesystem::exists(std::filesystem::symlink_status(path, error)))
                return SignatureVerdict{};  // NoSignatureFile
            return Malformed("it cannot be read as a file");
        }
        case WholeFileStatus::TooLarge:
            return Malformed("it is larger than any signature file");
        case WholeFileStatus::ReadFailed:
            return Malformed("it cannot be read");
    }
    // The bytes are viewed as text without copying, and `file` outlives the view.
    const SignatureFileParse parse = ParseSignatureFile(
        std::string_view(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()));
    if (!parse.file)
        return Malformed(parse.error);
    // Only a file that parses reaches the key check, which fills in the key ID and the trusted
    // comment.
    return CheckSignature(packageBytes, *parse.file, keys);
}

}  // namespace updater::signature
