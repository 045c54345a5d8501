#pragma once

#include <span>
#include <string_view>

namespace updater::history {

// The store's schema, one step per version: step k brings a store of version k to version
// k + 1 (`PRAGMA user_version`). A store is never changed but by these steps, in order, so a
// store of any earlier version is brought up to date as it is opened.
std::span<const std::string_view> SchemaSteps();

// The version a store has once every step has run.
int LatestSchemaVersion();

}  // namespace updater::history
