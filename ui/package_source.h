#pragma once

#include <functional>
#include <string>

#include "package/package_loader.h"

namespace updater::ui {

// Where the wizard takes its package from, each with the readme beside it: the package beside
// the program when there is one (the portable layout), else the file that the command line
// names, else the one the user chooses. `programDirectory` ends with its separator; `argument`
// is empty when the command line names no file; `choose` returns an empty path when the user
// cancels. When none gives a package, the paths beside the program are returned, and their
// load fails with its messages.
PackagePaths FindPackage(const std::string& programDirectory, const std::string& argument,
                         const std::function<std::string()>& choose);

}  // namespace updater::ui
