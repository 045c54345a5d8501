#pragma once

#include <filesystem>
#include <optional>

namespace updater::history {

// Where the line's record is kept unless --history names another file:
// $XDG_STATE_HOME/device-updater/history.db, else ~/.local/state/device-updater/history.db; on
// Windows %LOCALAPPDATA%\device-updater\history.db. nullopt when the system names no such
// folder (no home directory).
std::optional<std::filesystem::path> DefaultHistoryPath();

}  // namespace updater::history
