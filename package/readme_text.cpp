/*
 * Splits text into lines, tests bytes for well-formed UTF-8, converts readme lines to UTF-8 and
 * joins them into the welcome text. BuildWelcomeText passes each line through ReadmeLineToUtf8,
 * which uses IsValidUtf8 to decide whether the line is kept or read in the local code page.
 */
#include "package/readme_text.h"

#include "package/local_code_page.h"
#include "package/whole_file.h"

namespace updater {

namespace {
// U+FFFD, the replacement character, in UTF-8.
constexpr std::string_view kUtf8Replacement = "\xEF\xBF\xBD";
}  // namespace

std::vector<std::string> SplitTextLines(std::string_view content) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Empty content gives no lines, and a final "\n" adds no empty last line because the loop
    // stops once start reaches the end. For example, "a\r\nb\n" gives "a" and "b".
    while (start < content.size()) {
        const auto end = content.find('\n', start);
        std::string_view line = end == std::string_view::npos ? content.substr(start)
                                                              : content.substr(start, end - start);
        // A CR is dropped only when a LF follows it; a last line without a line end keeps its CR.
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.emplace_back(line);
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

std::optional<std::vector<std::string>> ReadTextFileLines(const std::string& path,
                                                          std::size_t maxBytes) {
    const WholeFile file = ReadWholeFile(path, maxBytes);
    if (file.status != WholeFileStatus::Read) {
        return std::nullopt;
    }
    return SplitTextLines(
        std::string_view(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()));
}

bool IsValidUtf8(std::string_view bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    // The bound test makes a sequence cut off at the end return false instead of reading past the
    // text.
    auto continuation = [&](std::size_t k) { return k < n && (at(k) & 0xC0) == 0x80; };
    while (i < n) {
        const unsigned char c = at(i);
        if (c < 0x80) {
            ++i;
        } else if (c >= 0xC2 && c <= 0xDF) {
            if (!continuation(i + 1))
                return false;
            i += 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            if (!continuation(i + 1) || !continuation(i + 2))
                return false;
            const unsigned char c1 = at(i + 1);
            // After 0xE0 the second byte must be at least 0xA0 to avoid overlong forms. After 0xED
            // it must be at most 0x9F, which keeps out surrogates.
            if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F))
                return false;
            i += 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            if (!continuation(i + 1) || !continuation(i + 2) || !continuation(i + 3))
                return false;
            const unsigned char c1 = at(i + 1);
            // After 0xF0 the second byte must be at least 0x90 to avoid overlong forms. After 0xF4
            // it must be at most 0x8F, which keeps code points at or below U+10FFFF.
            if ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 > 0x8F))
                return false;
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

std::string ReadmeLineToUtf8(std::string_view line) {
    // NUL is valid UTF-8, so lines kept unchanged can still hold NULs for the loop below.
    std::string text = IsValidUtf8(line) ? std::string(line) : LocalCodePageToUtf8(line);
    // The window system ends a text at its first NUL: the rest of the readme would be lost.
    for (auto at = text.find('\0'); at != std::string::npos; at = text.find('\0', at + 1))
        text.replace(at, 1, kUtf8Replacement);
    return text;
}

std::string BuildWelcomeText(const std::vector<std::string>* readmeLines) {
    // The text opens with three CRLF line breaks before the readme.
    std::string text = "\r\n";
    text += "\r\n\r\n";
    if (readmeLines != nullptr) {
        for (const auto& line : *readmeLines) {
            text += ReadmeLineToUtf8(line);
            text += "\r\n";
        }
    }
    return text;
}

}  // namespace updater
