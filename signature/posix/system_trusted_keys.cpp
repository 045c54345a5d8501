/*
 * Builds the POSIX trusted key set: the built-in keys first, then those of the system trusted-key
 * folder.
 */
#include "signature/built_in_keys.h"
#include "signature/posix/trusted_key_folder.h"

namespace updater::signature {

TrustedKeys SystemTrustedKeys() {
    TrustedKeys keys;
    AddBuiltInKeys(keys, BuiltInKeys());
    AddFolderKeys(keys, kSystemTrustedKeyFolder);
    return keys;
}

}  // namespace updater::signature
