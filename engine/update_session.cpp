/*
 * Takes the validation's header, cursor and progress total as the flash plan's start, and restarts
 * the tick count at zero.
 */
#include "engine/update_session.h"

namespace updater {

PackageValidation UpdateSession::TestPackage() {
    PackageValidation validation = ValidatePackageForFlash(package);
    progressTicks = 0;
    progressTotal = validation.progressTotal;
    cursor = validation.cursor;
    header = validation.header;
    return validation;
}

}  // namespace updater
