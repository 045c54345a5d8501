/*
 * Splits minisign text into lines and decodes fixed-size base64 fields with libsodium. The
 * signature and public-key parsers build on both.
 */
#include "signature/minisign_text.h"

#include <sodium.h>

#include <string>

namespace updater::signature {

std::vector<std::string_view> TextLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Only one carriage return, the one just before a line feed, is removed. A line ending in
        // two carriage returns keeps the first of them.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    // Only empty lines at the end are dropped, so a text ending in two line breaks has one line.
    // An empty line in the middle is kept.
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

std::optional<std::vector<std::uint8_t>> DecodeBase64(std::string_view text, std::size_t size) {
    // sodium_base642bin wants the text to end where it stops decoding: a copy ends it exactly.
    const std::string copy(text);
    // A text that decodes to fewer or more than `size` bytes is refused, either by the call or by
    // the count check.
    std::vector<std::uint8_t> bytes(size + 1);
    std::size_t decoded = 0;
    if (sodium_base642bin(bytes.data(), bytes.size(), copy.c_str(), copy.size(), nullptr, &decoded,
                          nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        decoded != size)
        return std::nullopt;
    bytes.resize(size);
    return bytes;
}

}  // namespace updater::signature
