#pragma once

#include <QSize>
#include <QSizeF>
#include <QString>

#include <array>
#include <optional>

// The four shapes of a share image, each with the pixel size it is exported at.
enum class PostRatio { square, portrait, landscape, story };

namespace PostRatios {

inline constexpr std::array<PostRatio, 4> all { PostRatio::square, PostRatio::portrait, PostRatio::landscape,
                                                PostRatio::story };

// "1:1", "4:5", "16:9", "9:16".
QString rawValue(PostRatio ratio);
// Exactly one of the four raw values, character for character; nothing otherwise.
std::optional<PostRatio> fromRawValue(const QString& text);

// 1080 x 1080, 1080 x 1350, 1920 x 1080, 1080 x 1920.
QSize exportSize(PostRatio ratio);
// Export width / export height.
double aspect(PostRatio ratio);

// The editor's preview area in points: as wide as 720 high allows, at most 714 wide.
QSizeF canvasSize(PostRatio ratio);
// The editor window's content: the 286-point controls column, a 1-point rule and the canvas.
QSizeF windowContentSize(PostRatio ratio);
// The same in whole logical pixels, as a widget can take it (401.625 becomes 402).
QSize windowContentPixels(PostRatio ratio);

// "tillory-" + the raw value with ':' as 'x' + ".png", e.g. tillory-16x9.png.
QString suggestedFileName(PostRatio ratio);

} // namespace PostRatios
