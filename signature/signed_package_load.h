#pragma once

#include <optional>

#include "package/package_loader.h"
#include "package/update_package.h"
#include "signature/signature_verdict.h"
#include "signature/trusted_keys.h"

namespace updater::signature {

struct SignedPackageLoad {
    PackageLoad load;
    // Set when a trusted key is configured and the package file was read.
    std::optional<SignatureVerdict> signature;
};

// The package load of every front end. Without a configured trusted key it is LoadPackage as
// it is. With one, the package file is read whole, its signature is checked over those bytes,
// and only a package whose signature verifies is decoded, from the very bytes that were checked;
// any other is refused with a message before the welcome text. The key sources' warnings come
// first, and the welcome text ends with the signer's trusted comment.
SignedPackageLoad LoadSignedPackage(UpdatePackage& into, const PackagePaths& paths,
                                    const TrustedKeys& keys, const LoadOptions& options = {});

}  // namespace updater::signature
