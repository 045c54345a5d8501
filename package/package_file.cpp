/*
 * Opens a path for binary reading only when it is a regular file, checking the type on the opened
 * handle. It wraps the stream in ReadOnlyFile, which reads unbuffered in loops and reports errors
 * through ferror.
 */
#include "package/package_file.h"

#include <sys/stat.h>

#include "app/utf8_path.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace updater {

namespace {

#ifdef _WIN32
std::FILE* OpenRegularFile(const std::string& path) {
    std::FILE* file = OpenUtf8File(path, "rb");
    if (file == nullptr)
        return nullptr;
    struct _stat64 info;
    // The type is checked after opening, on the handle itself, so it describes the file that is
    // actually read.
    if (_fstat64(_fileno(file), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}
#else
std::FILE* OpenRegularFile(const std::string& path) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    int fd = -1;
    do {
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return nullptr;
    struct stat info;
    const int flags = fcntl(fd, F_GETFL);
    // Once the file is known to be regular, O_NONBLOCK is cleared so that later reads wait for
    // data as usual.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "rb");
    // On success the FILE owns the descriptor, so it must be closed here only on failure.
    if (file == nullptr)
        close(fd);
    return file;
}
#endif

}  // namespace

ReadOnlyFile::ReadOnlyFile(const std::string& path) : file_(OpenRegularFile(path)) {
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
    // Asked of the open descriptor on each call, so a file that has grown since it was opened
    // reports its new size.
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
