/*
 * Loads minisign public keys from the *.pub files of a folder into a TrustedKeys set. A folder or
 * file owned by anyone other than root or the effective user, or writable by group or others, is
 * refused. AddFolderKeys stats and lists the folder, then marks keys as required when the folder
 * holds key files or cannot be read. Each file is then read in sorted order through ReadKeyFile,
 * which opens it, fstats it and reads at most 4096 bytes before calling ParsePublicKey. Every
 * refusal becomes a warning, and each accepted key is appended.
 */
#include "signature/posix/trusted_key_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace updater::signature {

namespace {

constexpr std::size_t kMaxKeyFileBytes = 4096;

// Why only root and the user running the program may change `status`'s file; nullopt when so.
std::optional<std::string> WritableByOthers(const struct stat& status) {
    // Compares against the effective user ID, the one geteuid returns, and accepts uid 0 as root.
    if (status.st_uid != 0 && status.st_uid != geteuid())
        return "another user owns it";
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "its group or others can write it";
    return std::nullopt;
}

// The key in the file at `path`, or why it is refused.
PublicKeyParse ReadKeyFile(const std::string& path) {
    // O_NONBLOCK keeps open from waiting on a FIFO. The checks below use fstat on this descriptor,
    // so they describe the very file that is read.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {std::nullopt, std::string("it cannot be opened: ") + std::strerror(errno)};
    struct stat status {};
    PublicKeyParse result;
    if (fstat(fd, &status) != 0) {
        result.error = "it cannot be examined";
    } else if (!S_ISREG(status.st_mode)) {
        result.error = "it is not a regular file";
    } else if (const auto why = WritableByOthers(status)) {
        result.error = *why;
    } else if (status.st_size > static_cast<off_t>(kMaxKeyFileBytes)) {
        result.error = "it is too large for a public key";
    } else {
        // The buffer is one byte past the bound, which catches a file that grew after fstat. With
        // 4096 allowed, reading 4097 bytes gives "it is too large".
        std::string text(kMaxKeyFileBytes + 1, '\0');
        std::size_t size = 0;
        for (;;) {
            // EINTR is retried. End of file or any other error stops the loop.
            const ssize_t n = read(fd, text.data() + size, text.size() - size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            size += static_cast<std::size_t>(n);
            if (size == text.size())
                break;
        }
        text.resize(size);
        result = size > kMaxKeyFileBytes ? PublicKeyParse{std::nullopt, "it is too large"}
                                         : ParsePublicKey(text);
    }
    // Reached on every path after a successful open, so the descriptor is always closed.
    close(fd);
    return result;
}

}  // namespace

void AddFolderKeys(TrustedKeys& keys, const std::string& folder) {
    struct stat status {};
    // stat follows a link, so a linked folder is judged by its target's owner and mode.
    if (stat(folder.c_str(), &status) != 0) {
        // Only a folder that does not exist is skipped without a word. Any other stat failure
        // makes keys required and adds a warning.
        if (errno == ENOENT)
            return;
        keys.required = true;
        keys.warnings.push_back(fmt::format("The trusted-key folder \"{}\" cannot be read: {} !",
                                            folder, std::strerror(errno)));
        return;
    }
    std::vector<std::string> files;
    std::error_code error;
    // These error-code overloads do not throw. A listing error ends the loop and is checked below.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        if (it->path().extension() == ".pub")
            files.push_back(it->path().string());
    }
    // A path that is not a directory either fails the listing or is caught by S_ISDIR. In both
    // cases keys become required and none of its files are read.
    if (error || !S_ISDIR(status.st_mode)) {
        keys.required = true;
        keys.warnings.push_back(fmt::format(
            "The trusted-key folder \"{}\" cannot be listed: its keys are refused !", folder));
        return;
    }
    // A folder with no .pub file leaves keys.required as it was.
    if (files.empty())
        return;
    // Keys stay required from here on, even when the folder is refused or every file in it fails.
    keys.required = true;
    if (const auto why = WritableByOthers(status)) {
        keys.warnings.push_back(fmt::format(
            "The trusted-key folder \"{}\" is refused, {}: none of its keys is trusted !", folder,
            *why));
        return;
    }
    // Sorting makes the order of keys and warnings independent of the order the directory lists
    // them in.
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) {
        const PublicKeyParse parse = ReadKeyFile(file);
        if (parse.key) {
            keys.keys.push_back(*parse.key);
        } else {
            keys.warnings.push_back(
                fmt::format("The trusted key \"{}\" is refused: {} !", file, parse.error));
        }
    }
}

}  // namespace updater::signature
