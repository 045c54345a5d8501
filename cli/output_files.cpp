/*
 * Writes the command line's output files. OutputClash refuses an output that names one of the
 * run's inputs. OutputFile wraps a stdio stream and keeps its first failure in error_. Open
 * truncates a file, while CreateNew refuses any name that already exists. Write and Close gather
 * every failure into that one message, so the caller checks once, at Close.
 */
#include "cli/output_files.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "app/utf8_path.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace updater::cli {

std::optional<std::string> OutputClash(const std::string& output,
                                       const std::vector<NamedInput>& inputs) {
    for (const NamedInput& input : inputs) {
        // An empty path is an input that was not given, so it never clashes.
        if (!input.path.empty() && SameFile(output, input.path))
            return "\"" + output + "\" is " + input.what + "; name another file";
    }
    return std::nullopt;
}

OutputFile::~OutputFile() {
    if (file_ != nullptr)
        std::fclose(file_);
}

bool OutputFile::Open(const std::string& path) {
    file_ = OpenUtf8File(path, "wb");
    if (file_ == nullptr)
        error_ = std::strerror(errno);
    return file_ != nullptr;
}

bool OutputFile::CreateNew(const std::string& path) {
#ifdef _WIN32
    const int fd = OpenUtf8Descriptor(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, 0644);
#else
    const int fd = OpenUtf8Descriptor(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
#endif
    if (fd < 0) {
        error_ = std::strerror(errno);
        return false;
    }
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
        error_ = std::strerror(errno);
#ifdef _WIN32
        _close(fd);
#else
        close(fd);
#endif
    }
    return file_ != nullptr;
}

void OutputFile::Write(const void* data, std::size_t size) {
    // Only the first short write sets the message, so later writes cannot replace the original
    // reason.
    if (file_ != nullptr && size != 0 && std::fwrite(data, 1, size, file_) != size &&
        error_.empty()) {
        error_ = std::strerror(errno);
    }
}

bool OutputFile::Close() {
    if (file_ == nullptr)
        return error_.empty();
    const bool failed = std::ferror(file_) != 0;
    const int flushed = std::fflush(file_);
    const int flushError = errno;
    const int closed = std::fclose(file_);
    file_ = nullptr;
    // A failed flush reports its own saved errno. A stream error or a failed close is reported as
    // EIO, because errno may no longer describe it.
    if (error_.empty() && (failed || flushed != 0 || closed != 0))
        error_ = std::strerror(flushed != 0 ? flushError : EIO);
    return error_.empty();
}

}  // namespace updater::cli
