/*
 * Maps the outcome of reading a readme file to what the welcome page shows: its lines, a single
 * notice line when the file is too large, or nothing when it cannot be read.
 */
#include "package/readme_file.h"

#include <string_view>

#include "package/whole_file.h"

namespace updater {

std::optional<std::vector<std::string>> ReadmeLinesToShow(const std::string& path,
                                                          std::size_t maxBytes) {
    const WholeFile file = ReadWholeFile(path, maxBytes);
    switch (file.status) {
        case WholeFileStatus::Read:
            // The bytes are taken as chars without decoding; each line is converted to UTF-8
            // later.
            return SplitTextLines(std::string_view(reinterpret_cast<const char*>(file.bytes.data()),
                                                   file.bytes.size()));
        case WholeFileStatus::TooLarge:
            // An empty page would leave the user wondering where the readme went.
            return std::vector<std::string>{kReadmeTooLargeLine};
        // Both read failures fall through to nullopt.
        case WholeFileStatus::CannotOpen:
        case WholeFileStatus::ReadFailed:
            break;
    }
    return std::nullopt;
}

}  // namespace updater
