#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace updater {

// An owning, fixed-size byte buffer that may be empty ("null"). Allocation failure yields an
// empty buffer instead of an exception, so callers can report it.
class ByteBuffer {
  public:
    ByteBuffer() = default;

    static ByteBuffer Allocate(std::size_t size) {
        ByteBuffer buffer;
        buffer.bytes_.reset(new (std::nothrow) std::uint8_t[size == 0 ? 1 : size]);
        if (buffer.bytes_) {
            buffer.size_ = size;
        }
        return buffer;
    }

    explicit operator bool() const { return bytes_ != nullptr; }
    std::uint8_t* data() { return bytes_.get(); }
    const std::uint8_t* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }

    void reset() {
        bytes_.reset();
        size_ = 0;
    }

  private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t size_ = 0;
};

}  // namespace updater
