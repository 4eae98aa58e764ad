#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <span>
#include <vector>

#include "map/canvas/TLabelPlacer.h"
#include "map/canvas/TViewTransform.h"

namespace Orvex {

// The labels of one view, placed and drawn once into a transparent image of
// the back buffer's size, to be painted over it (and moved with it during a
// pan drag). Text is dark with a light halo, so it reads over any fill.
class TLabelImage {
public:
    TLabelImage();

    // Places the labels of layers in view and draws them, in device pixels
    // at pixelRatio (the picture's) so that text is as sharp as the map;
    // without layers the image is empty (null).
    void Draw(std::span<TLabelLayer* const> layers, const TViewTransform& view, double pixelRatio = 1);
    [[nodiscard]] const QImage& Image() const { return image; }
    [[nodiscard]] const std::vector<TPlacedLabel>& Placed() const { return placed; }
    // How often labels have been placed (for diagnostics and tests).
    [[nodiscard]] int PlacementCount() const { return placements; }

private:
    QFont font;
    QFontMetricsF metrics;
    QImage image;
    std::vector<TPlacedLabel> placed;
    int placements = 0;
};

}  // namespace Orvex
