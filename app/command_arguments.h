#pragma once

#include <string>
#include <vector>

namespace updater {

// The program's command line as UTF-8 arguments, the program's own name first. On Windows they
// come from the wide (UTF-16) command line: `argv` holds them in the ANSI code page, where a
// letter that the code page lacks has already become another one.
std::vector<std::string> CommandArguments(int argc, char** argv);

// Pointers into `arguments` for a parser that takes argc and argv; valid while `arguments` is.
std::vector<char*> ArgumentPointers(std::vector<std::string>& arguments);

}  // namespace updater
