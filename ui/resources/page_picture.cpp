/*
 * Draws one scene, a sky gradient, then a board, chip, pins and arrow, either as the page picture
 * or as the icon. Painter takes each output pixel back into page-picture coordinates through a
 * scale and offset, and blends in each shape's colour by how many of 16 samples fall inside it.
 * PagePicture draws at scale 1 with no offset; IconPicture fits a vertical band of the scene into
 * a square.
 */
#include "ui/resources/page_picture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "ui/page_templates.h"

namespace updater::ui {

namespace {

struct Color {
    double r, g, b;
};

// Draws shapes given in the page picture's coordinates onto a picture, scaled and moved, each
// pixel covered in proportion to the part of it that the shape covers (4 x 4 samples).
class Painter {
  public:
    // A picture pixel x is taken to page-picture coordinate (x - dx) / scale, and likewise y.
    Painter(Picture& picture, double scale, double dx, double dy)
        : picture_(picture), scale_(scale), dx_(dx), dy_(dy) {}

    void VerticalGradient(Color top, Color bottom) {
        for (int y = 0; y < picture_.height; ++y) {
            // t is taken at each row's centre: with a height of 2, the rows get t = 0.25 and 0.75,
            // so no row is exactly the top or the bottom colour.
            const double t = (y + 0.5) / picture_.height;
            const Color c{top.r + (bottom.r - top.r) * t, top.g + (bottom.g - top.g) * t,
                          top.b + (bottom.b - top.b) * t};
            for (int x = 0; x < picture_.width; ++x)
                Put(x, y, c, 1.0);
        }
    }

    void Fill(const std::function<bool(double, double)>& inside, Color color) {
        constexpr int kSamples = 4;
        for (int y = 0; y < picture_.height; ++y) {
            for (int x = 0; x < picture_.width; ++x) {
                int hits = 0;
                for (int sy = 0; sy < kSamples; ++sy) {
                    for (int sx = 0; sx < kSamples; ++sx) {
                        // Samples sit at the centres of a 4 x 4 grid inside the pixel, at offsets
                        // 0.125, 0.375, 0.625 and 0.875.
                        const double px = (x + (sx + 0.5) / kSamples - dx_) / scale_;
                        const double py = (y + (sy + 0.5) / kSamples - dy_) / scale_;
                        hits += inside(px, py) ? 1 : 0;
                    }
                }
                // Pixels that no sample hits keep their colour; 8 hits of 16 blend the colour in
                // at half.
                if (hits > 0)
                    Put(x, y, color, static_cast<double>(hits) / (kSamples * kSamples));
            }
        }
    }

  private:
    void Put(int x, int y, Color c, double coverage) {
        std::uint8_t* pixel = picture_.At(x, y);
        const std::array<double, 3> channels{c.r, c.g, c.b};
        for (std::size_t i = 0; i < 3; ++i) {
            const double value = pixel[i] * (1.0 - coverage) + channels[i] * coverage;
            pixel[i] = static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
        }
    }

    Picture& picture_;
    double scale_, dx_, dy_;
};

bool InRect(double x, double y, double left, double top, double width, double height) {
    return x >= left && x < left + width && y >= top && y < top + height;
}

bool InRoundedRect(double x, double y, double left, double top, double width, double height,
                   double radius) {
    if (!InRect(x, y, left, top, width, height))
        return false;
    // This is the nearest point of the rectangle shrunk by the radius, so only the corners are
    // tested against a circle: for the board, (18.5, 150.5) clamps to (24, 156), and 60.5 > 36
    // puts it outside.
    const double cx = std::clamp(x, left + radius, left + width - radius);
    const double cy = std::clamp(y, top + radius, top + height - radius);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

bool InPolygon(double x, double y, const std::vector<std::array<double, 2>>& points) {
    bool inside = false;
    // Even-odd crossing test: j trails i and starts at the last point, so the closing edge counts
    // too.
    for (std::size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
        const auto& a = points[i];
        const auto& b = points[j];
        // Only edges that straddle the height y count, which also keeps b[1] - a[1] from being
        // zero.
        if ((a[1] > y) != (b[1] > y) && x < (b[0] - a[0]) * (y - a[1]) / (b[1] - a[1]) + a[0])
            inside = !inside;
    }
    return inside;
}

void DrawScene(Painter& painter) {
    // The gradient covers every pixel fully, so it must come first; each later fill draws over the
    // ones before it.
    painter.VerticalGradient({22, 74, 140}, {120, 180, 230});
    // The board, the chip and its pins.
    painter.Fill([](double x, double y) { return InRoundedRect(x, y, 18, 150, 100, 70, 6); },
                 {30, 110, 60});
    painter.Fill([](double x, double y) { return InRect(x, y, 43, 165, 50, 40); }, {40, 40, 40});
    painter.Fill(
        [](double x, double y) {
            for (int pin = 0; pin < 5; ++pin) {
                // The pins' tops are at y 168, 176, and so on up to 200, 2 units high, on both
                // sides of the chip.
                const double top = 169 + pin * 8 - 1;
                if (InRect(x, y, 36, top, 8, 2) || InRect(x, y, 92, top, 8, 2))
                    return true;
            }
            return false;
        },
        {210, 210, 210});
    // The arrow that writes into the chip.
    static const std::vector<std::array<double, 2>> kArrow = {
        {58, 40}, {78, 40}, {78, 100}, {96, 100}, {68, 138}, {40, 100}, {58, 100}};
    painter.Fill([](double x, double y) { return InPolygon(x, y, kArrow); }, {255, 200, 40});
}

}  // namespace

Picture PagePicture() {
    Picture picture(kPageBitmapWidth, kPageBitmapHeight);
    Painter painter(picture, 1.0, 0.0, 0.0);
    DrawScene(painter);
    return picture;
}

Picture IconPicture(int size) {
    // The part of the page picture from the arrow's tip to the board's foot, centred.
    constexpr double kTop = 32;
    constexpr double kBottom = 228;
    // The band from 32 to 228, 196 units high, fills the square: a size of 32 gives a scale of
    // about 0.163.
    const double scale = size / (kBottom - kTop);
    Picture picture(size, size);
    // Page y 32 lands on row 0 and y 228 on row size, while dx centres the scaled page width
    // across the square.
    Painter painter(picture, scale, (size - kPageBitmapWidth * scale) / 2, -kTop * scale);
    DrawScene(painter);
    return picture;
}

}  // namespace updater::ui
