#pragma once

#include <QColor>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// A named background of the share editor: a two-colour gradient, a four-corner
// mesh (corners present) or a solid colour (start equal to end). Colours are
// 0xRRGGBB; the top byte is ignored.
struct BackgroundPreset {
    QString name;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    // Top-left, top-right, bottom-left, bottom-right; mesh gradients only.
    std::optional<std::vector<std::uint32_t>> corners;

    const QString& id() const { return name; }

    // The 16 gradients (the last eight are meshes) and the 12 solids, in display order.
    static const std::vector<BackgroundPreset>& gradients();
    static const std::vector<BackgroundPreset>& solids();

    // The first entry named `name` in the gradients (true) or the solids (false).
    static std::optional<BackgroundPreset> find(const std::optional<QString>& name, bool gradient);

    // 0xRRGGBB as an opaque sRGB colour.
    static QColor colour(std::uint32_t value);
};
