/*
 * Builds the legend's rows from the layers in order: hidden layers and those without shapes or a
 * style are skipped, each is named by its caption or its file's stem, and a layer makes a row only
 * when no row has its caption yet and HasShapesIn finds a shape in the view. One scratch vector is
 * reused for every index query.
 */
#include "map/canvas/TMapLegend.h"

#include <algorithm>

namespace Orvex {

namespace {

bool HasShapesIn(const TShapeLayer& shapes, const TMapBox& view, std::vector<int>& scratch) {
    if (shapes.Empty()) return false;
    const TMapBox& b = shapes.Bounds();
    // A box that only touches the view's edge still counts as meeting it, since the tests are
    // strict.
    if (b.MaxX < view.MinX || b.MinX > view.MaxX || b.MaxY < view.MinY || b.MinY > view.MaxY) return false;
    // A layer that lies wholly in the view has shapes there; only one that
    // reaches out of it needs its index asked.
    if (b.MinX >= view.MinX && b.MaxX <= view.MaxX && b.MinY >= view.MinY && b.MaxY <= view.MaxY) return true;
    scratch.clear();
    shapes.ShapesInBox(view, scratch);
    return !scratch.empty();
}

}  // namespace

std::vector<TLegendRow> LegendRows(const std::vector<TLegendLayer>& layers, const TMapBox& view) {
    std::vector<TLegendRow> rows;
    std::vector<int> scratch;
    for (const TLegendLayer& layer : layers) {
        if (!layer.Visible || !layer.Shapes || !layer.Style) continue;
        const std::string caption = layer.Caption.empty() ? layer.Shapes->FileName().stem().string() : layer.Caption;
        const bool listed =
            std::any_of(rows.begin(), rows.end(), [&](const TLegendRow& row) { return row.Caption == caption; });
        // Only rows already made are searched, so when the first layer with a caption has nothing
        // in view, a later layer with that caption makes the row, in its own colours.
        if (listed || !HasShapesIn(*layer.Shapes, view, scratch)) continue;
        rows.push_back({caption, layer.Shapes->Kind(), layer.Style->Fill, layer.Style->Line, layer.Style->Point});
    }
    return rows;
}

}  // namespace Orvex
