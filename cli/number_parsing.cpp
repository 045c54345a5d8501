/*
 * Strict text-to-number parsers for command-line values. Each one accepts the whole text or
 * returns nullopt, never a partial reading. from_chars provides the digit and overflow handling,
 * so no sign, no whitespace and no value above 32 bits is accepted.
 */
#include "cli/number_parsing.h"

#include <charconv>

namespace updater::cli {

// "0x" switches to base 16 only when digits follow. "0x" alone is read as decimal, stops at 'x'
// and is rejected. "0x1F" gives 31.
std::optional<std::uint32_t> ParseU32(std::string_view text) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // Overflow, such as "4294967296", returns an error from from_chars. Leftover characters such
    // as "12a" leave end short. Both give nullopt.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::uint32_t> ParseDecimalU32(std::string_view text) {
    // Any non-digit is refused first, so "0x10" never reaches the hex branch. Leading zeros pass:
    // "007" gives 7.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    return ParseU32(text);
}

std::optional<VersionTag> ParseVersionTag(std::string_view text) {
    VersionTag tag{};
    // Ten characters with a 0x prefix are read as four hex byte pairs, for example "0x0A0B0C0D" as
    // 10, 11, 12, 13. A bad pair such as "1g" rejects the whole tag.
    if (text.size() == 10 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        for (std::size_t i = 0; i < 4; ++i) {
            const std::string_view pair = text.substr(2 + 2 * i, 2);
            std::uint8_t byte = 0;
            const auto [end, error] =
                std::from_chars(pair.data(), pair.data() + pair.size(), byte, 16);
            if (error != std::errc() || end != pair.data() + pair.size())
                return std::nullopt;
            tag[i] = byte;
        }
        return tag;
    }
    // Any other length but four is refused, so "0xAB" is taken as the four characters '0', 'x',
    // 'A', 'B'.
    if (text.size() != 4)
        return std::nullopt;
    for (std::size_t i = 0; i < 4; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Only printable ASCII from space (0x20) to '~' (0x7E) is accepted, and each character is
        // stored as its byte.
        if (c < 0x20 || c > 0x7E)
            return std::nullopt;
        tag[i] = c;
    }
    return tag;
}

}  // namespace updater::cli
