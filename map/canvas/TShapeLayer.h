#pragma once

#include <boost/geometry/core/cs.hpp>
#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/point.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "map/TMap.h"

namespace Orvex {

// What a layer draws, from its shapefile type (the Z and M variants draw as
// their plain kind).
enum class TShapeKind { Point, Line, Polygon };

// The geometry of one shapefile, read once with shapelib into compact arrays
// (vertices, part and shape offsets, one float box per shape) with a packed
// R-tree over the boxes. Holds no colours and knows nothing of drawing.
// Shapes are numbered as in the file; a null shape, or one with a coordinate
// that is not finite, has no parts and is never drawn or selected.
class TShapeLayer {
public:
    using TBoxPoint = boost::geometry::model::point<float, 2, boost::geometry::cs::cartesian>;
    using TBox = boost::geometry::model::box<TBoxPoint>;

    // Reads every shape of shpFile (and its .shx). Throws TOrvexError when
    // the file cannot be opened or holds shapes of a type that cannot be drawn
    // (multipatch).
    explicit TShapeLayer(const std::filesystem::path& shpFile);
    TShapeLayer(const TShapeLayer&) = delete;
    TShapeLayer& operator=(const TShapeLayer&) = delete;

    [[nodiscard]] const std::filesystem::path& FileName() const { return fileName; }
    // The shapefile's type as stored (1 point, 3 line, 5 polygon, 8 multipoint, and their Z/M variants).
    [[nodiscard]] int ShapeType() const { return shapeType; }
    [[nodiscard]] TShapeKind Kind() const { return kind; }
    [[nodiscard]] int ShapeCount() const { return shapeCount; }
    // Bounds of the drawable shapes; Empty() when there are none.
    [[nodiscard]] const TMapBox& Bounds() const { return bounds; }
    [[nodiscard]] bool Empty() const { return empty; }

    [[nodiscard]] int PartCount(int shape) const {
        const auto s = static_cast<std::size_t>(shape);
        if (shapePart.empty()) return points[s].X == points[s].X ? 1 : 0;  // NaN marks a null point
        return static_cast<int>(shapePart[s + 1] - shapePart[s]);
    }
    // The vertices of one part: a ring of a polygon, a path of a line, the
    // points of a point or multipoint shape.
    [[nodiscard]] std::span<const TMapPoint> Part(int shape, int part) const {
        const auto s = static_cast<std::size_t>(shape);
        if (shapePart.empty()) return {&points[s], 1};
        const std::size_t p = shapePart[s] + static_cast<std::size_t>(part);
        return {points.data() + partStart[p], partStart[p + 1] - partStart[p]};
    }
    // The shape's box, rounded outwards to float; meaningless for a shape without parts.
    [[nodiscard]] const TBox& ShapeBox(int shape) const { return boxes[static_cast<std::size_t>(shape)]; }

    // Appends to out, in ascending order, the shapes whose boxes meet box.
    void ShapesInBox(const TMapBox& box, std::vector<int>& out) const;

    // The shapes that touch box, ascending: polygons that contain it or share
    // a point with it (exactly, without tolerance), lines and points that
    // meet it grown by tolerance on every side. Polygon interiors follow the
    // even-odd rule over all rings, so a point in a hole is outside.
    [[nodiscard]] std::vector<int> SelectShapes(const TMapBox& box, double tolerance) const;

private:
    // The R-tree holds shape numbers and finds their boxes in the layer.
    struct TBoxOfShape {
        using result_type = const TBox&;
        const TBox* Boxes = nullptr;
        result_type operator()(std::uint32_t shape) const { return Boxes[shape]; }
    };
    using TTree = boost::geometry::index::rtree<std::uint32_t, boost::geometry::index::quadratic<16>, TBoxOfShape>;

    [[nodiscard]] bool Touches(int shape, const TMapBox& box, double tolerance) const;

    std::filesystem::path fileName;
    int shapeType = 0;
    TShapeKind kind = TShapeKind::Point;
    int shapeCount = 0;
    TMapBox bounds;
    bool empty = true;
    // Vertices of every part, shape after shape.
    std::vector<TMapPoint> points;
    // Part p spans points[partStart[p] .. partStart[p + 1]); shape s owns
    // parts shapePart[s] .. shapePart[s + 1]. Single-point layers leave both
    // empty: shape s is points[s], and a null point is stored as NaN.
    std::vector<std::uint32_t> partStart;
    std::vector<std::uint32_t> shapePart;
    std::vector<TBox> boxes;
    TTree tree;
};

}  // namespace Orvex
