#pragma once

#include <cstddef>
#include <optional>

namespace updater::cli {

// How many columns the terminal on standard output has now; nullopt when it is no terminal or
// does not say. Asked again for every redraw, so a table follows the terminal's changes.
std::optional<std::size_t> TerminalColumns();

}  // namespace updater::cli
