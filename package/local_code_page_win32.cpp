#include <windows.h>

#include <string>

#include "package/local_code_page.h"

namespace updater {

namespace {
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The UTF-16 of one character (one or two bytes) of `codePage`, or 0 when the bytes are no
// character of it.
int DecodeOne(UINT codePage, const char* bytes, int count, wchar_t (&wide)[2]) {
    return MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes, count, wide, 2);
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

// Character by character, so that one byte that the code page does not know costs only itself:
// a lead byte of a double-byte code page (936, 932, 949, 950) with its trail byte, any other
// byte alone.
std::string LocalCodePageToUtf8(std::string_view bytes) {
    const UINT codePage = GetACP();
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
        if (IsDBCSLeadByteEx(codePage, byte) && i + 1 < bytes.size()) {
            const int n = DecodeOne(codePage, bytes.data() + i, 2, wide);
            if (n > 0) {
                AppendUtf8(out, wide, n);
                i += 2;
                continue;
            }
        }
        const int n = DecodeOne(codePage, bytes.data() + i, 1, wide);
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
