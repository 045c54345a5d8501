/*
 * Checks ParseHidId on good HID_ID strings, including lowercase hex and a bus other than 0003. It
 * also checks bad ones: too few or too many fields, an empty field, a vendor past 16 bits, a
 * non-hex digit, a sign, nine digits and a non-hex bus.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "device/hidraw/hid_id.h"

namespace updater {
namespace {

TEST(ParseHidId, ReadsVendorAndProductAndRejectsAnythingElse) {
    struct Case {
        std::string_view text;
        std::optional<HidAttributes> ids;
    };
    const Case cases[] = {
        {"0003:00000416:0000B501", HidAttributes{0x0416, 0xB501}},
        {"0003:00000416:0000b501", HidAttributes{0x0416, 0xB501}},
        {"0005:0000046D:0000C52B", HidAttributes{0x046D, 0xC52B}},
        {"", std::nullopt},
        {"0003:00000416", std::nullopt},
        {"0003:00000416:0000B501:0", std::nullopt},
        {"0003::0000B501", std::nullopt},
        {"0003:00000416:", std::nullopt},
        {"0003:00010416:0000B501", std::nullopt},   // vendor beyond 16 bits
        {"0003:00000416:0000B50G", std::nullopt},   // not hex
        {"0003:-0000416:0000B501", std::nullopt},   // sign
        {"0003:000000416:0000B501", std::nullopt},  // nine digits
        {"XXXX:00000416:0000B501", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto ids = ParseHidId(c.text);
        // Presence is compared first, so a wrong nullopt fails before the dereferences below.
        ASSERT_EQ(ids.has_value(), c.ids.has_value());
        if (ids) {
            EXPECT_EQ(ids->vendorId, c.ids->vendorId);
            EXPECT_EQ(ids->productId, c.ids->productId);
        }
    }
}

}  // namespace
}  // namespace updater
