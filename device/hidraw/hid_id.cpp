/*
 * Parses the HID_ID udev property, three colon-separated hex fields, into a vendor and product
 * pair. ParseHexField accepts one field only when all of it reads as hex and it has one to eight
 * digits. ParseId adds a 16-bit limit. ParseHidId splits the text at its first two colons and
 * fails unless the bus field and both IDs parse.
 */
#include "device/hidraw/hid_id.h"

#include <charconv>
#include <cstdint>

namespace updater {

namespace {

std::optional<std::uint32_t> ParseHexField(std::string_view field) {
    // The length bound rejects padded text from_chars would accept, e.g. the nine digits
    // "000000416".
    if (field.empty() || field.size() > 8)
        return std::nullopt;
    std::uint32_t value = 0;
    const auto* end = field.data() + field.size();
    const auto [stop, error] = std::from_chars(field.data(), end, value, 16);
    // A stop short of the end rejects trailing text, e.g. "0000B50G" stops at the G.
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

std::optional<std::uint16_t> ParseId(std::string_view field) {
    const auto value = ParseHexField(field);
    if (!value || *value > 0xFFFF)
        return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

}  // namespace

std::optional<HidAttributes> ParseHidId(std::string_view hidId) {
    const auto firstColon = hidId.find(':');
    if (firstColon == std::string_view::npos)
        return std::nullopt;
    const auto secondColon = hidId.find(':', firstColon + 1);
    if (secondColon == std::string_view::npos)
        return std::nullopt;

    const auto bus = hidId.substr(0, firstColon);
    const auto vendor = ParseId(hidId.substr(firstColon + 1, secondColon - firstColon - 1));
    // The product runs to the end of the text, so a fourth field such as ":0" makes it fail to
    // parse.
    const auto product = ParseId(hidId.substr(secondColon + 1));
    if (!ParseHexField(bus) || !vendor || !product)
        return std::nullopt;
    return HidAttributes{*vendor, *product};
}

}  // namespace updater
