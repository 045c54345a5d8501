#include "package/package_file.h"

#include <sys/stat.h>

namespace updater {

ReadOnlyFile::ReadOnlyFile(const std::string& path) : file_(std::fopen(path.c_str(), "rb")) {
    if (file_ != nullptr) {
        // Large reads go straight into the caller's buffer.
        std::setvbuf(file_, nullptr, _IONBF, 0);
    }
}

ReadOnlyFile::~ReadOnlyFile() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

std::optional<std::uint64_t> ReadOnlyFile::Length() const {
#ifdef _WIN32
    struct _stat64 info;
    if (_fstat64(_fileno(file_), &info) != 0) {
        return std::nullopt;
    }
#else
    struct stat info;
    if (fstat(fileno(file_), &info) != 0) {
        return std::nullopt;
    }
#endif
    return static_cast<std::uint64_t>(info.st_size);
}

std::size_t ReadOnlyFile::Read(std::uint8_t* buffer, std::size_t size) {
    std::size_t total = 0;
    while (total < size) {
        const std::size_t n = std::fread(buffer + total, 1, size - total, file_);
        if (n == 0) {
            break;
        }
        total += n;
    }
    return total;
}

bool ReadOnlyFile::failed() const {
    return std::ferror(file_) != 0;
}

}  // namespace updater
