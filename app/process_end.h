#pragma once

namespace updater {

// Ends the process through the runtime's ordinary exit: static objects are destroyed.
[[noreturn]] void EndProcessWithStatus(int status);

}  // namespace updater
