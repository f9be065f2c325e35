#pragma once

#include "editor/BackgroundPreset.h"
#include "editor/PostRatio.h"

#include <QColor>
#include <QString>

#include <optional>

// Everything the user chooses in the share editor, with the choices a new
// editor starts from: square, the "Prism" mesh, size 100 %, no rotation, no
// shadow, light paper. The window reads and writes it; the renderer reads it.
struct PostEditorState {
    // The size and rotation controls: their ranges and steps.
    static constexpr double minZoomPercent = 40;
    static constexpr double maxZoomPercent = 150;
    static constexpr double zoomPercentStep = 5;
    static constexpr double minRotation = -180;
    static constexpr double maxRotation = 180;
    static constexpr double rotationStep = 1;

    PostEditorState();

    PostRatio ratio = PostRatio::square;
    bool gradient = true; // false: a solid colour
    QColor first; // gradient start, or the solid colour
    QColor second; // gradient end
    std::optional<QString> gradientPreset = QStringLiteral("Prism");
    std::optional<QString> solidPreset = QStringLiteral("Milk"); // none while a custom colour is used
    bool shadow = false;
    bool darkReceipt = false;
    bool backgroundPickerOpen = false;
    std::optional<QString> hoveredBackground; // key of the picker row under the pointer
    double rotation = 0; // degrees, clockwise as seen
    double zoom = 1.0; // 0.40 to 1.50
    std::optional<QString> errorMessage; // a failed export, shown until dismissed

    // The preset in use: looked up by the kept name in the list of the current kind.
    std::optional<BackgroundPreset> selectedBackground() const;
    // Takes the preset's colours and records its name for the current kind.
    void apply(const BackgroundPreset& preset);
    // A row of the background picker: switches to its kind first, so the name
    // lands in that kind's list, then closes the picker.
    void choose(const BackgroundPreset& preset, bool useGradient);

    QColor customSolidColor() const { return first; }
    // A colour of the user's own: no solid preset is marked any more.
    void setCustomSolidColor(const QColor& colour);

    // The key of a picker row: "true-Prism", "false-Milk".
    static QString rowKey(const BackgroundPreset& preset, bool useGradient);
};
