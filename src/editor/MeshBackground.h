#pragma once

#include <QImage>

#include <cstdint>
#include <vector>

// A soft four-corner colour field for the mesh gradient presets: 384 x 384
// opaque pixels, the corners blended bilinearly along gently warped lines.
// Each distinct colour list is computed once and kept for the whole run
// (the presets are few). Main thread only.
namespace MeshBackground {

inline constexpr int side = 384;

// `colors` are top-left, top-right, bottom-left, bottom-right (0xRRGGBB). A null
// image unless there are exactly four. Equal lists give the same shared image
// (equal cacheKey()).
QImage image(const std::vector<std::uint32_t>& colors);

} // namespace MeshBackground
