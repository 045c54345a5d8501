#include "package/gbk_decoder.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace updater {

namespace {
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// A conversion descriptor holds state, so each thread has its own, opened on first use and
// returned to its initial state before each text.
class IconvHandle {
  public:
    IconvHandle() : handle_(iconv_open("UTF-8", "GBK")) {}
    ~IconvHandle() {
        if (valid())
            iconv_close(handle_);
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;
    bool valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return handle_; }

  private:
    iconv_t handle_;
};
}  // namespace

std::string DecodeGbk(std::string_view bytes) {
    thread_local IconvHandle converter;
    std::string out;
    if (!converter.valid()) {
        // Without a GBK converter keep the ASCII bytes and mark the rest.
        for (char c : bytes) {
            if (static_cast<unsigned char>(c) < 0x80) {
                out += c;
            } else {
                out += kReplacement;
            }
        }
        return out;
    }
    iconv(converter.get(), nullptr, nullptr, nullptr, nullptr);
    // iconv takes its input through a pointer to non-const but does not write it.
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    std::vector<char> buffer(4 * bytes.size() + 16);
    while (inLeft > 0) {
        char* outPtr = buffer.data();
        std::size_t outLeft = buffer.size();
        const std::size_t result = iconv(converter.get(), &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer.data(), static_cast<std::size_t>(outPtr - buffer.data()));
        if (result == static_cast<std::size_t>(-1)) {
            if (errno == E2BIG) {
                continue;
            }
            // Invalid or truncated sequence: replace one byte and go on.
            out += kReplacement;
            ++in;
            --inLeft;
            iconv(converter.get(), nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

}  // namespace updater
