#pragma once

#include <cstdint>
#include <vector>

namespace updater::ui {

// The sound played when an update has succeeded: two notes a fifth apart, fading out, as a
// whole WAVE file (16-bit mono PCM).
std::vector<std::uint8_t> SuccessChimeWav();

}  // namespace updater::ui
