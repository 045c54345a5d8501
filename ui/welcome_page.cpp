/*
 * Loads the package when the first page opens and hashes exactly the bytes that were read. If the
 * load report refuses the package, the program ends; returning false then makes the page dialog
 * end its run before the page is shown. When an attempt record exists, it gets one row with the
 * package file, the hex digest, the version and the signing key id. OK runs the start page, and
 * every other command goes to the base page.
 */
#include "ui/welcome_page.h"

#include "engine/package_load_report.h"
#include "package/sha256.h"
#include "signature/signed_package_load.h"
#include "ui/start_page.h"

namespace updater::ui {

bool WelcomeDlg::OnInitDialog() {
    UpdatePackage& package = context().package;
    // The digest of exactly the bytes loaded, which every row of the record names.
    Sha256 digest;
    LoadOptions options;
    options.digest = &digest;
    const auto load = signature::LoadSignedPackage(package, context().files,
                                                   signature::SystemTrustedKeys(), options);
    if (!ReportPackageLoad(services(), load.load, package)) {
        EndProgram(1);  // the package cannot be used
        return false;
    }
    if (AttemptLog* record = context().record) {
        // The key id is recorded only for a verified signature: an absent signature or any other
        // state leaves it empty.
        const bool verified =
            load.signature && load.signature->state == signature::SignatureState::Verified;
        record->PackageLoaded({context().files.package, Sha256Hex(digest.Finish()), package.version,
                               verified ? load.signature->keyId : ""});
    }
    return true;
}

void WelcomeDlg::OnCommand(int controlId) {
    if (controlId == kIdOk) {
        EndAndRun(std::make_unique<StartDlg>(context()));
        return;
    }
    Page::OnCommand(controlId);
}

}  // namespace updater::ui
