// Writes the pictures and the sound of the Windows programs' resources into the folder given:
// page.bmp (bitmap 130), program.ico (the program's icon) and success.wav (sound 130). Built and
// run on the build machine.
#include <cstdio>
#include <string>

#include "ui/resources/page_picture.h"
#include "ui/resources/resource_files.h"
#include "ui/resources/success_chime.h"

namespace {

bool Write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_resources FOLDER\n");
        return 2;
    }
    using namespace updater::ui;
    const std::string folder = argv[1];
    constexpr int kIconSize = 32;
    if (!Write(folder + "/page.bmp", BmpFile(PagePicture())) ||
        !Write(folder + "/program.ico", IcoFile(IconPicture(kIconSize))) ||
        !Write(folder + "/success.wav", SuccessChimeWav())) {
        std::perror(folder.c_str());
        return 1;
    }
    return 0;
}
