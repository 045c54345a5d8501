/*
 * Builds the bytes of BMP and ICO files in memory from a Picture, writing every header field
 * little-endian through PutLe. Both formats share one uncompressed info header. BmpFile writes a
 * 14-byte file header, then rows bottom-up in BGR order, each padded to 4 bytes. IcoFile writes a
 * 6-byte directory and one 16-byte entry, then a 32-bit BGRA image followed by a zeroed 1-bit
 * mask.
 */
#include "ui/resources/resource_files.h"

namespace updater::ui {

namespace {

constexpr std::uint32_t kInfoHeaderSize = 40;

// A BITMAPINFOHEADER without compression.
void PutInfoHeader(std::vector<std::uint8_t>& out, int width, int height, int bitsPerPixel,
                   std::uint32_t imageSize) {
    PutLe(out, kInfoHeaderSize, 4);
    PutLe(out, static_cast<std::uint32_t>(width), 4);
    PutLe(out, static_cast<std::uint32_t>(height), 4);
    PutLe(out, 1, 2);  // planes
    PutLe(out, static_cast<std::uint32_t>(bitsPerPixel), 2);
    PutLe(out, 0, 4);  // BI_RGB
    PutLe(out, imageSize, 4);
    PutLe(out, 2835, 4);  // 72 dots per inch
    PutLe(out, 2835, 4);
    PutLe(out, 0, 4);
    PutLe(out, 0, 4);
}

}  // namespace

// For example, 0x1234 with 2 bytes appends 0x34 and then 0x12.
void PutLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF));
}

void PutText(std::vector<std::uint8_t>& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

std::vector<std::uint8_t> BmpFile(const Picture& picture) {
    // Rows are rounded up to a multiple of 4 bytes: a width of 3 gives 9 bytes, stored as 12.
    const std::uint32_t stride = (static_cast<std::uint32_t>(picture.width) * 3 + 3) & ~3u;
    const std::uint32_t imageSize = stride * static_cast<std::uint32_t>(picture.height);
    // 14 bytes of file header plus the 40-byte info header put the pixels at byte 54.
    constexpr std::uint32_t kOffset = 14 + kInfoHeaderSize;
    std::vector<std::uint8_t> out;
    PutText(out, "BM");
    PutLe(out, kOffset + imageSize, 4);
    PutLe(out, 0, 4);
    PutLe(out, kOffset, 4);
    PutInfoHeader(out, picture.width, picture.height, 24, imageSize);
    // With a positive height, a BMP stores its bottom row first.
    for (int y = picture.height - 1; y >= 0; --y) {  // bottom-up, blue first
        const std::size_t rowStart = out.size();
        for (int x = 0; x < picture.width; ++x) {
            const std::uint8_t* p = picture.At(x, y);
            out.insert(out.end(), {p[2], p[1], p[0]});
        }
        // Fills the rest of the row with zeros up to the stride.
        out.resize(rowStart + stride, 0);
    }
    return out;
}

std::vector<std::uint8_t> IcoFile(const Picture& picture) {
    const int size = picture.width;
    const auto side = static_cast<std::uint32_t>(size);
    // The mask has 1 bit a pixel, with rows padded to 32 bits: side 32 gives 4 bytes, side 33
    // gives 8.
    const std::uint32_t maskStride = ((side + 31) / 32) * 4;
    // For a 32-pixel icon: 40 + 4096 + 128 = 4264 bytes.
    const std::uint32_t imageSize = kInfoHeaderSize + side * side * 4 + maskStride * side;
    std::vector<std::uint8_t> out;
    PutLe(out, 0, 2);  // reserved
    PutLe(out, 1, 2);  // an icon
    PutLe(out, 1, 2);  // one image
    // A size of 256 is written as 0, which is how an icon directory writes 256.
    PutLe(out, static_cast<std::uint32_t>(size % 256), 1);
    PutLe(out, static_cast<std::uint32_t>(size % 256), 1);
    PutLe(out, 0, 1);  // no palette
    PutLe(out, 0, 1);
    PutLe(out, 1, 2);   // planes
    PutLe(out, 32, 2);  // bits per pixel
    PutLe(out, imageSize, 4);
    PutLe(out, 6 + 16, 4);  // the image follows the directory
    // The image and its mask, together twice as high as the icon.
    PutInfoHeader(out, size, size * 2, 32, imageSize - kInfoHeaderSize);
    for (int y = size - 1; y >= 0; --y) {
        for (int x = 0; x < size; ++x) {
            const std::uint8_t* p = picture.At(x, y);
            out.insert(out.end(), {p[2], p[1], p[0], 0xFF});
        }
    }
    out.resize(out.size() + maskStride * side, 0);  // every pixel opaque
    return out;
}

}  // namespace updater::ui
