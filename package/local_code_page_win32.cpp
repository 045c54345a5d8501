#include <windows.h>

#include <string>

#include "package/gbk_decoder.h"

namespace updater {

namespace {
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr UINT kGbkCodePage = 936;

// The UTF-16 of one GBK character (one or two bytes) through the system's code page 936, or 0
// when the bytes are no character of it.
int DecodeOne(const char* bytes, int count, wchar_t (&wide)[2]) {
    return MultiByteToWideChar(kGbkCodePage, MB_ERR_INVALID_CHARS, bytes, count, wide, 2);
}

void AppendUtf8(std::string& out, const wchar_t* wide, int count) {
    char utf8[8];
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, count, utf8, sizeof utf8, nullptr, nullptr);
    if (n > 0) {
        out.append(utf8, static_cast<std::size_t>(n));
    } else {
        out += kReplacement;
    }
}
}  // namespace

// The same contract as the iconv decoder of the Linux build: every character that code page 936
// knows becomes its UTF-8, and a byte that starts none becomes U+FFFD, the rest kept.
std::string DecodeGbk(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 3 / 2);
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x80) {
            out += bytes[i];
            ++i;
            continue;
        }
        wchar_t wide[2];
        // A lead byte with its trail byte, then the byte alone (0x80 is the euro sign there).
        if (i + 1 < bytes.size()) {
            const int n = DecodeOne(bytes.data() + i, 2, wide);
            if (n > 0) {
                AppendUtf8(out, wide, n);
                i += 2;
                continue;
            }
        }
        const int n = DecodeOne(bytes.data() + i, 1, wide);
        if (n > 0) {
            AppendUtf8(out, wide, n);
        } else {
            out += kReplacement;
        }
        ++i;
    }
    return out;
}

}  // namespace updater
