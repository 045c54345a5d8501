#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace updater {

// An opened package: its length and its bytes in file order (key block first).
class PackageReader {
  public:
    virtual ~PackageReader() = default;
    // The length in bytes now; nullopt when the system cannot tell.
    virtual std::optional<std::uint64_t> Length() const = 0;
    // Reads up to `size` bytes; short only at the end or on a read error (then failed()).
    virtual std::size_t Read(std::uint8_t* buffer, std::size_t size) = 0;
    virtual bool failed() const = 0;
};

// Where a package's bytes come from. The loader opens it twice, as it opens a file twice: once
// to size its buffer and once to decode, so a file that changes in between is noticed.
class PackageSource {
  public:
    virtual ~PackageSource() = default;
    // nullptr when the package cannot be opened.
    virtual std::unique_ptr<PackageReader> Open() const = 0;
};

// A package file: regular files only, opened without blocking.
class PackageFileSource final : public PackageSource {
  public:
    explicit PackageFileSource(std::string path) : path_(std::move(path)) {}
    std::unique_ptr<PackageReader> Open() const override;

  private:
    std::string path_;
};

// A package's bytes already in memory; they must outlive the source.
class PackageBytesSource final : public PackageSource {
  public:
    explicit PackageBytesSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::unique_ptr<PackageReader> Open() const override;

  private:
    std::span<const std::uint8_t> bytes_;
};

}  // namespace updater
