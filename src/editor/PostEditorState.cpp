/*
 * Holds the share editor's choices and the rules for changing them. The constructor takes its
 * starting colours from a gradient preset. apply and choose copy a preset's colours and record its
 * name for the current kind, either gradient or solid.
 */
#include "editor/PostEditorState.h"

PostEditorState::PostEditorState()
{
    // Only the colours come from this entry. The name starts as the gradientPreset initialiser, so
    // both must refer to the same preset, or the picker marks one preset while another's colours
    // are drawn.
    const BackgroundPreset& prism = BackgroundPreset::gradients().at(8);
    first = BackgroundPreset::colour(prism.start);
    second = BackgroundPreset::colour(prism.end);
}

std::optional<BackgroundPreset> PostEditorState::selectedBackground() const
{
    return BackgroundPreset::find(gradient ? gradientPreset : solidPreset, gradient);
}

void PostEditorState::apply(const BackgroundPreset& preset)
{
    first = BackgroundPreset::colour(preset.start);
    second = BackgroundPreset::colour(preset.end);
    if (gradient)
        gradientPreset = preset.name;
    else
        solidPreset = preset.name;
}

void PostEditorState::choose(const BackgroundPreset& preset, bool useGradient)
{
    // This is set before apply, because apply files the name under whichever kind is current.
    // Otherwise a solid pick would overwrite the gradient name.
    gradient = useGradient;
    apply(preset);
    backgroundPickerOpen = false;
}

void PostEditorState::setCustomSolidColor(const QColor& colour)
{
    first = colour;
    solidPreset.reset();
}

QString PostEditorState::rowKey(const BackgroundPreset& preset, bool useGradient)
{
    return (useGradient ? QStringLiteral("true-") : QStringLiteral("false-")) + preset.name;
}
