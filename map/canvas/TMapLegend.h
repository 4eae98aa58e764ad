#pragma once

#include <string>
#include <vector>

#include "map/TMap.h"
#include "map/canvas/TLayerRenderer.h"
#include "map/canvas/TShapeLayer.h"

namespace Orvex {

// A layer as the legend sees it: its shapes, colours, caption and whether it is shown.
struct TLegendLayer {
    const TShapeLayer* Shapes = nullptr;
    const TLayerStyle* Style = nullptr;
    std::string Caption;
    bool Visible = true;
};

// One row of the legend: a swatch of the layer's kind in its colours, and its caption.
struct TLegendRow {
    std::string Caption;
    TShapeKind Kind = TShapeKind::Polygon;
    TMapColor Fill = 0;
    TMapColor Line = 0;
    TMapColor Point = 0;
    [[nodiscard]] bool operator==(const TLegendRow&) const = default;
};

// The rows of the legend of what a view shows: one row per shown layer with a shape
// whose box meets the view, in the order the layers were added. Layers that
// share a caption (one kind of layer drawn for several counties) make one
// row, in the colours of the first; a layer without a caption is named by
// its file's stem.
[[nodiscard]] std::vector<TLegendRow> LegendRows(const std::vector<TLegendLayer>& layers, const TMapBox& view);

}  // namespace Orvex
