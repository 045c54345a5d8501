#include "signature/signed_package_load.h"

#include <fmt/format.h>

#include "package/flash_layout.h"
#include "package/package_messages.h"
#include "package/whole_file.h"
#include "signature/package_signature.h"

namespace updater::signature {

namespace {

// The warnings of the key sources, shown before anything else of the load.
void PutWarningsFirst(PackageLoad& load, const std::vector<std::string>& warnings) {
    load.messages.insert(load.messages.begin(), warnings.begin(), warnings.end());
    load.messagesBeforeWelcome += warnings.size();
}

}  // namespace

SignedPackageLoad LoadSignedPackage(UpdatePackage& into, const PackagePaths& paths,
                                    const TrustedKeys& keys, const LoadOptions& options) {
    SignedPackageLoad result;
    if (!keys.required) {
        result.load = LoadPackage(into, paths, options);
        return result;
    }
    const WholeFile package = ReadWholeFile(paths.package, kMaxFileSize);
    if (package.status != WholeFileStatus::Read) {
        // The loader tells what is wrong with the file, as it does without a key; a file that
        // it reads after all has not been checked, and is refused.
        result.load = LoadPackage(into, paths, options);
        if (result.load.loaded) {
            result.load.loaded = false;
            result.load.messages.push_back(msg::kReadFileError);
        }
        PutWarningsFirst(result.load, keys.warnings);
        return result;
    }
    const SignatureVerdict verdict = CheckPackageSignature(paths.package, package.bytes, keys.keys);
    result.signature = verdict;
    if (verdict.state != SignatureState::Verified) {
        result.load.messages.push_back(RefusalText(verdict, SignaturePath(paths.package)));
        result.load.messagesBeforeWelcome = 1;
        PutWarningsFirst(result.load, keys.warnings);
        return result;
    }
    result.load = LoadPackage(into, PackageBytesSource(package.bytes), paths.readme, options);
    if (result.load.welcomeText) {
        *result.load.welcomeText +=
            fmt::format("\r\nSigned with the trusted key {}: {}\r\n", verdict.keyId,
                        PrintableComment(verdict.trustedComment));
    }
    PutWarningsFirst(result.load, keys.warnings);
    return result;
}

}  // namespace updater::signature
