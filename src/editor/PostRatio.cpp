/*
 * Maps each PostRatio to its text form, its export pixel size and the editor's on-screen sizes.
 * The sizes are chained: the aspect comes from the export size, the canvas from the aspect, and
 * the window content adds the controls column and rule to the canvas.
 */
#include "editor/PostRatio.h"

#include <algorithm>
#include <cmath>

namespace PostRatios {

namespace {

    // Indexed by the enum's underlying value, so the order must follow the enum's declaration:
    // square, portrait, landscape, story.
    constexpr int exportWidths[] = { 1080, 1080, 1920, 1080 };
    constexpr int exportHeights[] = { 1080, 1350, 1080, 1920 };

    constexpr double controlsWidth = 286;
    constexpr double ruleWidth = 1;

} // namespace

QString rawValue(PostRatio ratio)
{
    switch (ratio) {
    case PostRatio::square:
        return QStringLiteral("1:1");
    case PostRatio::portrait:
        return QStringLiteral("4:5");
    case PostRatio::landscape:
        return QStringLiteral("16:9");
    case PostRatio::story:
        return QStringLiteral("9:16");
    }
    return {};
}

std::optional<PostRatio> fromRawValue(const QString& text)
{
    for (const PostRatio ratio : all) {
        if (rawValue(ratio) == text)
            return ratio;
    }
    return std::nullopt;
}

QSize exportSize(PostRatio ratio)
{
    const auto index = static_cast<int>(ratio);
    return { exportWidths[index], exportHeights[index] };
}

double aspect(PostRatio ratio)
{
    const QSize size = exportSize(ratio);
    return double(size.width()) / double(size.height());
}

QSizeF canvasSize(PostRatio ratio)
{
    const double a = aspect(ratio);
    // Example: landscape's aspect is 1920/1080 ≈ 1.778, so 720 × 1.778 = 1280 is capped at 714,
    // giving 714 × 401.625; square gets 714 × 714 and story 405 × 720.
    const double width = std::min(720.0 * a, 714.0);
    return { width, width / a };
}

QSizeF windowContentSize(PostRatio ratio)
{
    const QSizeF canvas = canvasSize(ratio);
    return { canvas.width() + controlsWidth + ruleWidth, canvas.height() };
}

QSize windowContentPixels(PostRatio ratio)
{
    const QSizeF size = windowContentSize(ratio);
    return { int(std::lround(size.width())), int(std::lround(size.height())) };
}

QString suggestedFileName(PostRatio ratio)
{
    QString name = rawValue(ratio);
    name.replace(QLatin1Char(':'), QLatin1Char('x'));
    return QStringLiteral("tillory-") + name + QStringLiteral(".png");
}

} // namespace PostRatios
