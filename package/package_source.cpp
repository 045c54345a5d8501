/*
 * Implements the two package sources. Each Open builds a fresh reader that starts at the first
 * byte: a FileReader over ReadOnlyFile, or a BytesReader that consumes an in-memory span.
 */
#include "package/package_source.h"

#include <algorithm>
#include <cstring>

#include "package/package_file.h"

namespace updater {

namespace {

class FileReader final : public PackageReader {
  public:
    explicit FileReader(const std::string& path) : file_(path) {}
    bool isOpen() const { return file_.isOpen(); }
    std::optional<std::uint64_t> Length() const override { return file_.Length(); }
    std::size_t Read(std::uint8_t* buffer, std::size_t size) override {
        return file_.Read(buffer, size);
    }
    bool failed() const override { return file_.failed(); }

  private:
    ReadOnlyFile file_;
};

class BytesReader final : public PackageReader {
  public:
    explicit BytesReader(std::span<const std::uint8_t> bytes)
        : rest_(bytes), length_(bytes.size()) {}
    std::optional<std::uint64_t> Length() const override { return length_; }
    std::size_t Read(std::uint8_t* buffer, std::size_t size) override {
        const std::size_t n = std::min(size, rest_.size());
        // memcpy is skipped when nothing is copied, since the buffer or the span's data may then
        // be null.
        if (n != 0)
            std::memcpy(buffer, rest_.data(), n);
        rest_ = rest_.subspan(n);
        return n;
    }
    // Reads from memory cannot fail.
    bool failed() const override { return false; }

  private:
    std::span<const std::uint8_t> rest_;
    std::uint64_t length_;
};

}  // namespace

std::unique_ptr<PackageReader> PackageFileSource::Open() const {
    auto reader = std::make_unique<FileReader>(path_);
    // A file that did not open gives nullptr rather than a reader, as the interface asks.
    if (!reader->isOpen())
        return nullptr;
    return reader;
}

std::unique_ptr<PackageReader> PackageBytesSource::Open() const {
    // Never returns nullptr: even an empty span yields a reader whose Length is 0.
    return std::make_unique<BytesReader>(bytes_);
}

}  // namespace updater
