/*
 * Picks the package in FindPackage's order: beside the program, then the argument, then the user's
 * choice.
 */
#include "ui/package_source.h"

#include <filesystem>
#include <system_error>

#include "app/utf8_path.h"

namespace updater::ui {

PackagePaths FindPackage(const std::string& programDirectory, const std::string& argument,
                         const std::function<std::string()>& choose) {
    const PackagePaths beside = PackageWithReadme(programDirectory + kPackageFileName);
    std::error_code error;
    // A filesystem error counts as absent, since this error_code overload returns false instead of
    // throwing.
    if (std::filesystem::exists(Utf8Path(beside.package), error))
        return beside;
    if (!argument.empty())
        return PackageWithReadme(argument);
    const std::string chosen = choose();
    return chosen.empty() ? beside : PackageWithReadme(chosen);
}

}  // namespace updater::ui
