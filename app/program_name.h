#pragma once

#include <string>
#include <string_view>

namespace updater {

// The program's name as message boxes show it: the executable's file name without its
// extension, unless a front end set another one (update_cli speaks for "update").
std::string ProgramName();
void SetProgramName(std::string name);

// The version of the programs, as --version prints it.
const char* ProgramVersion();

// The file name of `path` without its directory and extension.
std::string BaseNameWithoutExtension(std::string_view path);

}  // namespace updater
