// Writes what the program knows of itself to the file that its argument names, as UTF-8 lines:
// its full path, its directory, and its name as message box captions show it.

#include <cstdio>

#include "app/app_directory.h"
#include "app/program_name.h"

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr)
        return 1;
    std::fprintf(out, "%s\n%s\n%s\n", updater::ExecutablePath().c_str(),
                 updater::GetAppDirectory().c_str(), updater::ProgramName().c_str());
    return std::fclose(out) == 0 ? 0 : 1;
}
