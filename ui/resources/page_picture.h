#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace updater::ui {

// An RGB picture, rows from the top, three bytes a pixel.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    Picture(int w, int h) : width(w), height(h), rgb(Offset(0, h)) {}
    std::uint8_t* At(int x, int y) { return &rgb[Offset(x, y)]; }
    const std::uint8_t* At(int x, int y) const { return &rgb[Offset(x, y)]; }

  private:
    std::size_t Offset(int x, int y) const {
        return (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                static_cast<std::size_t>(x)) *
               3;
    }
};

// Bitmap 130, the picture on the left of every page: a chip on a board under an arrow that
// writes into it, on a blue sky. kPageBitmapWidth x kPageBitmapHeight pixels.
Picture PagePicture();

// The program's icon: the same arrow and chip on a square of `size` pixels.
Picture IconPicture(int size);

}  // namespace updater::ui
