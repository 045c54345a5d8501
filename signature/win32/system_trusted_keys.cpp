#include "signature/built_in_keys.h"

namespace updater::signature {

// Windows has no root-owned folder that every installation shares: its keys are built in.
TrustedKeys SystemTrustedKeys() {
    TrustedKeys keys;
    AddBuiltInKeys(keys, BuiltInKeys());
    return keys;
}

}  // namespace updater::signature
