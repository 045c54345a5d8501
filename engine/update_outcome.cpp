/*
 * Maps outcome kinds and update steps to fixed lower-case names and back, by linear search over
 * two constant tables of value–name pairs.
 */
#include "engine/update_outcome.h"

#include <array>
#include <utility>

namespace updater {

namespace {

constexpr std::array<std::pair<OutcomeKind, std::string_view>, 6> kKindNames = {{
    {OutcomeKind::Updated, "updated"},
    {OutcomeKind::Failed, "failed"},
    {OutcomeKind::Declined, "declined"},
    {OutcomeKind::Refused, "refused"},
    {OutcomeKind::GaveUp, "gave-up"},
    {OutcomeKind::Stopped, "stopped"},
}};

constexpr std::array<std::pair<UpdateStep, std::string_view>, 8> kStepNames = {{
    {UpdateStep::None, ""},
    {UpdateStep::Switch, "switch"},
    {UpdateStep::Reconnect, "reconnect"},
    {UpdateStep::Layout, "layout"},
    {UpdateStep::Erase, "erase"},
    {UpdateStep::Write, "write"},
    {UpdateStep::Records, "records"},
    {UpdateStep::Finish, "finish"},
}};

// Returns an empty view for a value missing from the table. UpdateStep::None is also named "", so
// an empty result does not tell the two apart.
template <typename Value, std::size_t N>
std::string_view NameOf(const std::array<std::pair<Value, std::string_view>, N>& names,
                        Value value) {
    for (const auto& [v, name] : names) {
        if (v == value)
            return name;
    }
    return {};
}

// The match is exact and case-sensitive, so "Failed" gives nullopt. For steps, "" gives
// UpdateStep::None, while for kinds it gives nullopt.
template <typename Value, std::size_t N>
std::optional<Value> ValueOf(const std::array<std::pair<Value, std::string_view>, N>& names,
                             std::string_view name) {
    for (const auto& [v, n] : names) {
        if (n == name)
            return v;
    }
    return std::nullopt;
}

}  // namespace

std::string_view OutcomeKindName(OutcomeKind kind) {
    return NameOf(kKindNames, kind);
}

std::string_view UpdateStepName(UpdateStep step) {
    return NameOf(kStepNames, step);
}

std::optional<OutcomeKind> OutcomeKindFromName(std::string_view name) {
    return ValueOf(kKindNames, name);
}

std::optional<UpdateStep> UpdateStepFromName(std::string_view name) {
    return ValueOf(kStepNames, name);
}

}  // namespace updater
