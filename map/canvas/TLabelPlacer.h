#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "map/TMap.h"
#include "map/canvas/TShapeLayer.h"
#include "map/canvas/TViewTransform.h"

namespace Orvex {

// A point inside a polygon and its distance to the nearest edge (map units).
struct TInteriorPoint {
    TMapPoint Point;
    double Distance = 0;
};

// The point of the polygon (rings under the even-odd rule, islands and holes
// alike) farthest from its edges, found to within precision by a search over
// ever smaller squares that drops those which cannot hold a farther point.
// Unlike the centroid it lies inside a concave shape. Rings with fewer than
// three vertices are ignored; without any, the result is the origin at
// distance 0.
[[nodiscard]] TInteriorPoint PoleOfInaccessibility(std::span<const std::span<const TMapPoint>> rings, double precision);

// The names of one layer's polygons and what labelling them needs across
// views: each shape's interior point (found once, at a precision that
// follows the shape's size) and its text width (measured once).
class TLabelLayer {
public:
    // names[s] names shape s; shapes beyond names, and empty names, get no label.
    TLabelLayer(const TShapeLayer& shapes, std::vector<std::string> names);

    [[nodiscard]] const TShapeLayer& Shapes() const { return *shapes; }
    [[nodiscard]] const std::string& Name(int shape) const;
    [[nodiscard]] const TInteriorPoint& Anchor(int shape);
    // The width of the shape's name in pixels, measured by measure the first time.
    [[nodiscard]] double TextWidth(int shape, const std::function<double(const std::string&)>& measure);

private:
    const TShapeLayer* shapes;
    std::vector<std::string> names;
    std::vector<TInteriorPoint> anchors;
    std::vector<char> anchored;
    std::vector<float> widths;
};

// How label texts measure, in pixels.
struct TLabelMetrics {
    std::function<double(const std::string&)> TextWidth;
    double TextHeight = 12;
    // Free pixels kept around each label, so neighbours do not touch.
    double Margin = 2;
};

// A label placed in a view: its layer (index into the layers placed), shape
// and box in pixels (left, top, width, height; the text is centred in it).
struct TPlacedLabel {
    int Layer = 0;
    int Shape = 0;
    double Left = 0, Top = 0, Width = 0, Height = 0;
};

// Places the labels of the polygons that lie in view: larger shapes (by
// their box on screen) first, then in layer and shape order. A label sits
// centred on its shape's interior point and is placed only when the shape's
// box holds the text, the text's box lies inside the shape and the image,
// and it overlaps no label placed before it.
[[nodiscard]] std::vector<TPlacedLabel> PlaceLabels(std::span<TLabelLayer* const> layers, const TViewTransform& view,
                                                    const TLabelMetrics& metrics);

}  // namespace Orvex
