#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "ui/resources/page_picture.h"

namespace updater::ui {

// Appends the low `bytes` bytes of `value`, least significant first.
void PutLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes);
void PutText(std::vector<std::uint8_t>& out, std::string_view text);

// `picture` as a 24-bit BMP file: what a bitmap resource is made from.
std::vector<std::uint8_t> BmpFile(const Picture& picture);
// `picture` (square, at most 256 pixels) as an icon file with one opaque 32-bit image.
std::vector<std::uint8_t> IcoFile(const Picture& picture);

}  // namespace updater::ui
