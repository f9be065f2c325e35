/*
 * Holds the share editor's fixed preset tables and the lookups over them. Each table is a
 * function-local static, built on the first call and then returned by reference for the rest of
 * the run, so callers may keep references into it. find searches one table, chosen by the caller,
 * and colour turns a stored 0xRRGGBB word into a QColor.
 */
#include "editor/BackgroundPreset.h"

#include <utility>

const std::vector<BackgroundPreset>& BackgroundPreset::gradients()
{
    using Corners = std::vector<std::uint32_t>;
    // Each mesh row repeats its top-left corner as start and its bottom-right corner as end, so
    // code that reads only start and end still gets a two-colour gradient between those corners.
    static const std::vector<BackgroundPreset> list {
        { QStringLiteral("Peach"), 0xFFB5A7, 0xFCD5CE, std::nullopt },
        { QStringLiteral("Daydream"), 0xF5B5CD, 0xACABF4, std::nullopt },
        { QStringLiteral("Aurora"), 0xB7E4CE, 0x97B9ED, std::nullopt },
        { QStringLiteral("Sunset"), 0xF7C975, 0xF0909F, std::nullopt },
        { QStringLiteral("Ocean"), 0x77D6DC, 0x768CF2, std::nullopt },
        { QStringLiteral("Lilac"), 0xDED3FF, 0xB0B9E8, std::nullopt },
        { QStringLiteral("Midnight"), 0x25344F, 0x655082, std::nullopt },
        { QStringLiteral("Graphite"), 0x44494F, 0x181B20, std::nullopt },
        { QStringLiteral("Prism"), 0xBDA8FA, 0xFAD99F, Corners { 0xBDA8FA, 0x8CD7E7, 0xF5B3CF, 0xFAD99F } },
        { QStringLiteral("Bloom"), 0xF4A7C4, 0xC2BAFA, Corners { 0xF4A7C4, 0xFFC6AE, 0xA9DADB, 0xC2BAFA } },
        { QStringLiteral("Solstice"), 0xFFB08E, 0xDDA8E5, Corners { 0xFFB08E, 0xFBE3A2, 0xF49EBD, 0xDDA8E5 } },
        { QStringLiteral("Lagoon"), 0x86CED5, 0xA6BDF1, Corners { 0x86CED5, 0xC6E7B5, 0xA3A8EF, 0xA6BDF1 } },
        { QStringLiteral("Hologram"), 0xE2D2FF, 0xBEE5F0, Corners { 0xE2D2FF, 0xEFC8DE, 0xC7EACF, 0xBEE5F0 } },
        { QStringLiteral("Electric"), 0x7C6AE8, 0xEA82BD, Corners { 0x7C6AE8, 0x73D2D6, 0xA9D6B2, 0xEA82BD } },
        { QStringLiteral("Velvet"), 0x474D82, 0xB17B96, Corners { 0x474D82, 0x8A6EAF, 0x547F8D, 0xB17B96 } },
        { QStringLiteral("Dawn"), 0xFAD7CD, 0xE4D7B9, Corners { 0xFAD7CD, 0xDCCFFA, 0xCBE8E1, 0xE4D7B9 } },
    };
    return list;
}

const std::vector<BackgroundPreset>& BackgroundPreset::solids()
{
    // Built by a lambda so each solid gets start and end equal to its one colour and no corners,
    // which is what makes it a solid.
    static const std::vector<BackgroundPreset> list = [] {
        const std::pair<const char*, std::uint32_t> colours[] = {
            { "Milk", 0xF5F3EE },   { "Sand", 0xE9DCCB }, { "Peach", 0xFFB5A7 }, { "Rose", 0xEDB6C9 },
            { "Lilac", 0xC7BCED },  { "Sky", 0xADC9EC },  { "Mint", 0xB7DACA },  { "Sage", 0xA9BBA4 },
            { "Butter", 0xF2DC95 }, { "Clay", 0xB98070 }, { "Slate", 0x586679 }, { "Ink", 0x242629 },
        };
        std::vector<BackgroundPreset> solids;
        for (const auto& [name, colour] : colours)
            solids.push_back({ QString::fromLatin1(name), colour, colour, std::nullopt });
        return solids;
    }();
    return list;
}

std::optional<BackgroundPreset> BackgroundPreset::find(const std::optional<QString>& name, bool gradient)
{
    if (!name)
        return std::nullopt;
    // Names repeat across the two tables (Peach and Lilac are in both), so the flag alone decides
    // which of the two same-named presets comes back.
    for (const BackgroundPreset& preset : gradient ? gradients() : solids()) {
        if (preset.name == *name)
            return preset;
    }
    return std::nullopt;
}

QColor BackgroundPreset::colour(std::uint32_t value)
{
    // The top byte is masked off: 0xFF0080 gives red 255, green 0, blue 128.
    return QColor::fromRgb(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF));
}
