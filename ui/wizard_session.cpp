#include "ui/wizard_session.h"

namespace updater::ui {

DeviceCycle& WizardCycle::Begin(UpdateSession& session, bool continuous) {
    static_cast<void>(count_.Admit());  // the device open now
    // A device whose update failed is tried again for as long as it stays connected.
    return cycle_.emplace(session, CycleRules{continuous, std::nullopt}, count_);
}

}  // namespace updater::ui
