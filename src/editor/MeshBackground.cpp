/*
 * Renders a four-corner mesh background as a square image and caches it. image accepts exactly
 * four corners, returns the cached image when the same corners were drawn before, and otherwise
 * calls create, caching only an image that was made. create blends the corners bilinearly at a
 * gently warped position for each pixel.
 */
#include "editor/MeshBackground.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace MeshBackground {

namespace {

    struct Channels {
        double red, green, blue;
    };

    Channels channels(std::uint32_t colour)
    {
        // The same channel split as BackgroundPreset::colour, kept as doubles for blending; the
        // top byte is dropped.
        return { double((colour >> 16) & 0xFF), double((colour >> 8) & 0xFF), double(colour & 0xFF) };
    }

    double clampedUnit(double value)
    {
        // A NaN coordinate becomes 0 rather than reaching std::clamp.
        if (std::isnan(value))
            return 0;
        return std::clamp(value, 0.0, 1.0);
    }

    std::uint8_t byte(double value)
    {
        return static_cast<std::uint8_t>(std::clamp(std::round(value), 0.0, 255.0));
    }

    QImage create(const std::vector<std::uint32_t>& colors)
    {
        // Red, green, blue, alpha bytes in that order, rows top to bottom.
        QImage image(side, side, QImage::Format_RGBA8888);
        if (image.isNull())
            return {};
        // The fill sets every byte to 255 and the loop writes only the first three bytes of each
        // pixel, so alpha stays opaque.
        image.fill(Qt::white);
        const Channels tl = channels(colors[0]), tr = channels(colors[1]);
        const Channels bl = channels(colors[2]), br = channels(colors[3]);
        constexpr double pi = 3.141592653589793;
        const auto blend = [](double a, double b, double c, double d, double u, double v) {
            // Bilinear weights: u 0 and v 0 give a, u 1 gives b, v 1 gives c, both give d,
            // matching the corner order top-left, top-right, bottom-left, bottom-right.
            return a * (1 - u) * (1 - v) + b * u * (1 - v) + c * (1 - u) * v + d * u * v;
        };
        for (int r = 0; r < side; ++r) {
            const double y = r / double(side - 1);
            // Dividing by 383 puts the outer rows and columns exactly on 0 and 1,
            // where the warp vanishes and the edges stay straight blends.
            const double sinPiY = std::sin(pi * y);
            const double sin2PiY = std::sin(2 * pi * y);
            std::uint8_t* row = image.scanLine(r);
            for (int c = 0; c < side; ++c) {
                const double x = c / double(side - 1);
                // At x 0.5 and y 0.25 the warp moves u to 0.5 + 0.12 = 0.62 while v stays 0.25,
                // since sin(2πx) is 0 there; clamping keeps both in [0, 1].
                const double u = clampedUnit(x + 0.12 * std::sin(pi * x) * sin2PiY);
                const double v = clampedUnit(y + 0.1 * std::sin(2 * pi * x) * sinPiY);
                std::uint8_t* pixel = row + c * 4;
                pixel[0] = byte(blend(tl.red, tr.red, bl.red, br.red, u, v));
                pixel[1] = byte(blend(tl.green, tr.green, bl.green, br.green, u, v));
                pixel[2] = byte(blend(tl.blue, tr.blue, bl.blue, br.blue, u, v));
            }
        }
        return image;
    }

} // namespace

QImage image(const std::vector<std::uint32_t>& colors)
{
    if (colors.size() != 4)
        return {};
    static std::map<std::vector<std::uint32_t>, QImage> cache;
    if (const auto found = cache.find(colors); found != cache.end())
        return found->second;
    QImage created = create(colors);
    // A failed image is not cached, so a later call with the same corners tries again.
    if (created.isNull())
        return {};
    cache.emplace(colors, created);
    return created;
}

} // namespace MeshBackground
