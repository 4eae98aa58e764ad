#pragma once

#include <vector>

#include "map/canvas/TMapLegend.h"
#include "map/canvas/TViewTransform.h"

class QPainter;

namespace Orvex {

// What the map canvas draws over its picture, fixed to the widget rather
// than the map: the scale bar in the lower left (kilometres above miles) and
// the legend in the upper right. They are painted over the back buffer at
// every paint, so a pan drag moves the map beneath them; the legend's rows
// are given from outside, worked out when the picture is drawn, so a paint
// only draws them. Both are hidden until shown.
class TMapOverlays {
public:
    void SetScaleBarShown(bool shown) { scaleBarShown = shown; }
    void SetLegendShown(bool shown) { legendShown = shown; }
    [[nodiscard]] bool ScaleBarShown() const { return scaleBarShown; }
    [[nodiscard]] bool LegendShown() const { return legendShown; }
    void SetLegendRows(std::vector<TLegendRow> rows) { legendRows = std::move(rows); }
    // Whether the picture shows any layer: a scale bar over an empty map
    // measures nothing and is left out.
    void SetMapDrawn(bool drawn) { mapDrawn = drawn; }
    [[nodiscard]] bool MapDrawn() const { return mapDrawn; }
    [[nodiscard]] const std::vector<TLegendRow>& LegendRows() const { return legendRows; }

    // Paints the shown overlays on a widget of the view's size.
    void Paint(QPainter& painter, const TViewTransform& view) const;

private:
    void PaintScaleBar(QPainter& painter, const TViewTransform& view) const;
    void PaintLegend(QPainter& painter, const TViewTransform& view) const;

    bool scaleBarShown = false;
    bool legendShown = false;
    bool mapDrawn = false;
    std::vector<TLegendRow> legendRows;
};

}  // namespace Orvex
