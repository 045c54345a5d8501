#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace updater {

// A regular file opened for binary reading, closed with the object. Other programs may read and
// write it meanwhile. Anything but a regular file (a directory, a FIFO, a device) does not open:
// the open never blocks and no read runs without end.
class ReadOnlyFile {
  public:
    explicit ReadOnlyFile(const std::string& path);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool isOpen() const { return file_ != nullptr; }
    // The file's current length in bytes; nullopt when the system cannot tell.
    std::optional<std::uint64_t> Length() const;
    // Reads up to `size` bytes; returns the count read, short only at the end of the file or
    // on a read error (then failed() is true).
    std::size_t Read(std::uint8_t* buffer, std::size_t size);
    bool failed() const;

  private:
    std::FILE* file_ = nullptr;
};

}  // namespace updater
