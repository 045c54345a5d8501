#include "ui/wizard_session.h"

namespace updater::ui {

DeviceCycle& WizardCycle::Begin(UpdateSession& session, bool continuous) {
    const auto first = count_.Admit();  // the device open now; the count has no limit
    // A device whose update failed is tried again for as long as it stays connected.
    return cycle_.emplace(session, CycleRules{continuous, std::nullopt}, count_, first.value_or(1));
}

}  // namespace updater::ui
