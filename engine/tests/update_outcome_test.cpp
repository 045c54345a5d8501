#include "engine/update_outcome.h"

#include <gtest/gtest.h>

namespace updater {
namespace {

// The names are what traces, JSON and records carry: each kind and step has its own, and each
// name reads back as what it was made from.
TEST(UpdateOutcomeNames, EveryKindAndStepReadsBackFromItsName) {
    for (const OutcomeKind kind :
         {OutcomeKind::Updated, OutcomeKind::Failed, OutcomeKind::Declined, OutcomeKind::Refused,
          OutcomeKind::GaveUp, OutcomeKind::Stopped}) {
        const std::string_view name = OutcomeKindName(kind);
        EXPECT_FALSE(name.empty());
        EXPECT_EQ(OutcomeKindFromName(name), kind) << name;
    }
    for (const UpdateStep step :
         {UpdateStep::None, UpdateStep::Switch, UpdateStep::Reconnect, UpdateStep::Layout,
          UpdateStep::Erase, UpdateStep::Write, UpdateStep::Records, UpdateStep::Finish}) {
        EXPECT_EQ(UpdateStepFromName(UpdateStepName(step)), step) << UpdateStepName(step);
    }
    EXPECT_EQ(OutcomeKindName(OutcomeKind::GaveUp), "gave-up");
    EXPECT_FALSE(OutcomeKindFromName("Updated"));
    EXPECT_FALSE(UpdateStepFromName("erased"));
}

}  // namespace
}  // namespace updater
