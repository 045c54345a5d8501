#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "engine/update_engine.h"

namespace updater::ui::qt {

// The exit status of a command line that the wizard programs do not take.
inline constexpr int kUsageError = 2;

// --help and --version, answered before the application exists, so that they need no display:
// the status to end the program with at once, or nullopt when neither was given.
std::optional<int> AnswerInformationOptions(int argc, char** argv, Variant variant);

// The package that the command line names (empty: none), from the arguments that the
// application left after taking its own; nullopt after a usage error, which it reports.
std::optional<QString> PackageArgument(const QStringList& arguments, Variant variant);

}  // namespace updater::ui::qt
