/*
 * A temporary directory that tests write files into and that is removed as a whole, plus a reader
 * that returns a file's bytes or nothing.
 */
#include "tests/support/temp_dir.h"

#include <cstdio>
#include <random>
#include <stdexcept>
#include <vector>

#include "app/utf8_path.h"

namespace updater::testing {

TempDir::TempDir() {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate =
            std::filesystem::temp_directory_path() / ("updater-test-" + std::to_string(random()));
        // create_directory returns false when the randomly named directory already exists, so
        // another name is tried, up to 100 times.
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Errors are ignored so the destructor never throws.
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::File(const std::string& name) const {
    return PathUtf8(path_ / Utf8Path(name));
}

std::string TempDir::Write(const std::string& name, std::span<const std::uint8_t> bytes) const {
    const std::string file = File(name);
    std::FILE* out = OpenUtf8File(file, "wb");
    if (out == nullptr)
        throw std::runtime_error("cannot write " + file);
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // The file is closed before either failure is reported, and a short write or a failed close
    // both throw.
    if (std::fclose(out) != 0 || !written)
        throw std::runtime_error("cannot write " + file);
    return file;
}

std::string TempDir::Write(const std::string& name, const std::string& text) const {
    return Write(name, std::span<const std::uint8_t>(
                           reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    std::FILE* in = OpenUtf8File(path, "rb");
    if (in == nullptr)
        return bytes;
    std::uint8_t buffer[65536];
    // Reads until fread returns 0, at end of file or on an error, so a read error yields the bytes
    // read so far.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
        bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(in);
    return bytes;
}

}  // namespace updater::testing
