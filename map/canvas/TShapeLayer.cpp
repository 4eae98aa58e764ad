/*
 * Reads a shapefile through shapelib into flat vertex and offset arrays and answers box queries
 * over them. The constructor checks each record, appends its vertices and part offsets, stores a
 * float box rounded outwards and indexes the drawable shapes in an R-tree. SelectShapes widens the
 * query for lines and points, takes candidates from the tree through ShapesInBox, then keeps those
 * that pass the exact Touches test. The tree reads boxes through a pointer into the boxes vector,
 * so that vector must not change size once the tree is built.
 */
#include "map/canvas/TShapeLayer.h"

#include <algorithm>
#include <boost/iterator/function_output_iterator.hpp>
#include <cmath>
#include <limits>

#include "app/TOrvexError.h"
#include "map/canvas/SegmentClip.h"
#include "store/TShapelibHandles.h"

namespace Orvex {

namespace {

namespace bg = boost::geometry;

// Layers of these types store one vertex per shape directly in points, with no part tables.
bool IsSinglePointType(int type) { return type == SHPT_POINT || type == SHPT_POINTZ || type == SHPT_POINTM; }

// Multipoints draw as points and null layers as nothing; any other type, such as multipatch,
// throws with the file name and the type number.
TShapeKind KindOfType(int type, const std::filesystem::path& file) {
    switch (type) {
        case SHPT_NULL:  // a layer of null shapes draws nothing
        case SHPT_POINT:
        case SHPT_POINTZ:
        case SHPT_POINTM:
        case SHPT_MULTIPOINT:
        case SHPT_MULTIPOINTZ:
        case SHPT_MULTIPOINTM:
            return TShapeKind::Point;
        case SHPT_ARC:
        case SHPT_ARCZ:
        case SHPT_ARCM:
            return TShapeKind::Line;
        case SHPT_POLYGON:
        case SHPT_POLYGONZ:
        case SHPT_POLYGONM:
            return TShapeKind::Polygon;
        default:
            throw TOrvexError("Cannot draw the shapes of " + file.string() + " (shape type " + std::to_string(type) +
                              ")");
    }
}

// Float bounds that contain the double ones. A double beyond the range of
// float cannot be cast (that is undefined): it bounds as the largest float
// or as infinity, whichever contains it.
constexpr float FloatMax = std::numeric_limits<float>::max();
constexpr float FloatInfinity = std::numeric_limits<float>::infinity();

float FloorToFloat(double value) {
    if (value >= FloatMax) return FloatMax;
    if (value < -static_cast<double>(FloatMax)) return -FloatInfinity;
    float f = static_cast<float>(value);
    if (static_cast<double>(f) > value) f = std::nextafter(f, -FloatInfinity);
    return f;
}
// Mirrors FloorToFloat: a cast that rounds down steps one float up, so the result is never below
// value.
float CeilToFloat(double value) {
    if (value <= -FloatMax) return -FloatMax;
    if (value > static_cast<double>(FloatMax)) return FloatInfinity;
    float f = static_cast<float>(value);
    if (static_cast<double>(f) < value) f = std::nextafter(f, FloatInfinity);
    return f;
}

// Because the box is widened, a tree query can return shapes whose exact boxes just miss;
// SelectShapes removes them with Touches.
TShapeLayer::TBox FloatBox(const TMapBox& box) {
    return {{FloorToFloat(box.MinX), FloorToFloat(box.MinY)}, {CeilToFloat(box.MaxX), CeilToFloat(box.MaxY)}};
}

// The distance on each axis is how far p lies past the nearer side, and 0 when p lies between the
// sides; a point in the box or on its edge gives 0.
double DistanceToBox(const TMapPoint& p, const TMapBox& box) {
    const double dx = std::max({box.MinX - p.X, 0.0, p.X - box.MaxX});
    const double dy = std::max({box.MinY - p.Y, 0.0, p.Y - box.MaxY});
    return std::hypot(dx, dy);
}

// Whether the segment a-b meets the closed box.
bool SegmentMeetsBox(const TMapPoint& a, const TMapPoint& b, const TMapBox& box) {
    // Only the result is used; the clipped coordinates are discarded.
    double x0 = a.X, y0 = a.Y, x1 = b.X, y1 = b.Y;
    return ClipSegmentToBox(x0, y0, x1, y1, box.MinX, box.MinY, box.MaxX, box.MaxY);
}

// Even-odd crossing test of one ring for the point p; flips inside per crossing.
void CrossRing(std::span<const TMapPoint> ring, const TMapPoint& p, bool& inside) {
    const std::size_t n = ring.size();
    // Each vertex is paired with the one before it, starting from the last and the first, so an
    // unclosed ring still closes. For p = (1, 1) in the square (0,0), (2,0), (2,2), (0,2), only
    // the edges at x = 2 and x = 0 straddle y = 1, and only x = 2 lies right of p: one flip,
    // inside. The straddle test ensures that b.Y - a.Y is never zero.
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const TMapPoint& a = ring[i];
        const TMapPoint& b = ring[j];
        if ((a.Y > p.Y) != (b.Y > p.Y) && p.X < (b.X - a.X) * (p.Y - a.Y) / (b.Y - a.Y) + a.X) inside = !inside;
    }
}

}  // namespace

TShapeLayer::TShapeLayer(const std::filesystem::path& shpFile) : fileName(shpFile) {
    TShpHandle shp(SHPOpen(shpFile.c_str(), "rb"));
    if (!shp) throw TOrvexError("Cannot open file " + shpFile.string());
    int count = 0;
    SHPGetInfo(shp.get(), &count, &shapeType, nullptr, nullptr);
    kind = KindOfType(shapeType, shpFile);
    // A negative count from the header reads as no shapes.
    shapeCount = std::max(count, 0);
    const bool singlePoints = IsSinglePointType(shapeType);

    boxes.resize(static_cast<std::size_t>(shapeCount));
    if (singlePoints) {
        points.reserve(static_cast<std::size_t>(shapeCount));
    } else {
        // Both offset tables start with 0, so a shape's part count and a part's length are
        // differences of neighbouring entries, with one entry more than there are shapes or parts.
        shapePart.reserve(static_cast<std::size_t>(shapeCount) + 1);
        shapePart.push_back(0);
        partStart.push_back(0);
    }
    std::vector<std::uint32_t> drawable;
    drawable.reserve(static_cast<std::size_t>(shapeCount));
    // Inverted infinite bounds, so the first valid box replaces them whole.
    TMapBox all{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};

    for (int s = 0; s < shapeCount; ++s) {
        TShpObject object(SHPReadObject(shp.get(), s));
        // shapelib reads a damaged record as no object: it is drawn as
        // nothing rather than failing the whole layer.
        bool valid = object && object->nSHPType != SHPT_NULL && object->nVertices > 0;
        if (valid)
            for (int v = 0; v < object->nVertices && valid; ++v)
                valid = std::isfinite(object->padfX[v]) && std::isfinite(object->padfY[v]);
        // Storage holds one vertex per shape, so a point record with several vertices is treated
        // as damaged.
        if (valid && singlePoints) valid = object->nVertices == 1;

        TMapBox box{};
        if (valid) {
            box = {object->padfX[0], object->padfY[0], object->padfX[0], object->padfY[0]};
            for (int v = 1; v < object->nVertices; ++v) {
                box.MinX = std::min(box.MinX, object->padfX[v]);
                box.MaxX = std::max(box.MaxX, object->padfX[v]);
                box.MinY = std::min(box.MinY, object->padfY[v]);
                box.MaxY = std::max(box.MaxY, object->padfY[v]);
            }
            // Boxes of invalid shapes stay default; those shapes are not in drawable, so the tree
            // never reads them.
            boxes[static_cast<std::size_t>(s)] = FloatBox(box);
            drawable.push_back(static_cast<std::uint32_t>(s));
            all = {std::min(all.MinX, box.MinX), std::min(all.MinY, box.MinY), std::max(all.MaxX, box.MaxX),
                   std::max(all.MaxY, box.MaxY)};
        }

        if (singlePoints) {
            // NaN marks the null point; PartCount tests X == X, which fails only for NaN.
            points.push_back(valid ? TMapPoint{object->padfX[0], object->padfY[0]}
                                   : TMapPoint{std::numeric_limits<double>::quiet_NaN(), 0});
            continue;
        }
        if (valid) {
            // Multipoint shapes have no part table: all their points form one part.
            const int parts = std::max(object->nParts, 1);
            for (int p = 0; p < parts; ++p) {
                // Part starts are clamped into range and kept in order, and empty parts are
                // skipped. For starts {0, 3} with 5 vertices, the parts are 0 .. 3 and 3 .. 5.
                const int first = object->nParts > 0 ? std::clamp(object->panPartStart[p], 0, object->nVertices) : 0;
                const int last = p + 1 < parts ? std::clamp(object->panPartStart[p + 1], first, object->nVertices)
                                               : object->nVertices;
                if (last == first) continue;
                for (int v = first; v < last; ++v) points.push_back({object->padfX[v], object->padfY[v]});
                partStart.push_back(static_cast<std::uint32_t>(points.size()));
            }
        }
        // Pushed for invalid shapes too, so they get zero parts and the shape numbers stay aligned
        // with the file.
        shapePart.push_back(static_cast<std::uint32_t>(partStart.size() - 1));
    }
    points.shrink_to_fit();
    partStart.shrink_to_fit();
    if (!drawable.empty()) {
        bounds = all;
        empty = false;
    }
    // Bulk loading packs the tree's nodes full.
    tree = TTree(drawable.begin(), drawable.end(), TTree::parameters_type(), TBoxOfShape{boxes.data()});
}

void TShapeLayer::ShapesInBox(const TMapBox& box, std::vector<int>& out) const {
    const std::size_t first = out.size();
    // The tree returns shapes in no set order, so only the newly appended range is sorted; earlier
    // entries of out are left as they were.
    tree.query(bg::index::intersects(FloatBox(box)), boost::make_function_output_iterator([&](std::uint32_t shape) {
                   out.push_back(static_cast<int>(shape));
               }));
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
}

bool TShapeLayer::Touches(int shape, const TMapBox& box, double tolerance) const {
    const int parts = PartCount(shape);
    if (kind == TShapeKind::Polygon) {
        bool inside = false;
        for (int p = 0; p < parts; ++p) {
            const auto ring = Part(shape, p);
            for (std::size_t i = 0; i + 1 < ring.size(); ++i)
                if (SegmentMeetsBox(ring[i], ring[i + 1], box)) return true;
            // A ring that is not closed in the file is closed here.
            if (ring.size() > 1 && SegmentMeetsBox(ring.back(), ring.front(), box)) return true;
            // A ring of one vertex touches only when that vertex lies in the box or on its edge.
            if (ring.size() == 1 && DistanceToBox(ring.front(), box) == 0) return true;
            // When no edge meets the box, the box lies wholly inside or outside, so one corner
            // decides. Its parity, built up over all rings, gives the even-odd rule with holes.
            CrossRing(ring, {box.MinX, box.MinY}, inside);
        }
        // No edge meets the box, so the box lies wholly inside or outside.
        return inside;
    }
    // Lines and points are found in the box grown by the tolerance on every
    // side: the pick box, which covers a point's square up to its corners.
    const TMapBox grown{box.MinX - tolerance, box.MinY - tolerance, box.MaxX + tolerance, box.MaxY + tolerance};
    for (int p = 0; p < parts; ++p) {
        const auto vertices = Part(shape, p);
        // A line part of one vertex falls through to the vertex test.
        if (kind == TShapeKind::Line && vertices.size() > 1) {
            for (std::size_t i = 0; i + 1 < vertices.size(); ++i)
                if (SegmentMeetsBox(vertices[i], vertices[i + 1], grown)) return true;
        } else {
            for (const TMapPoint& vertex : vertices)
                if (DistanceToBox(vertex, grown) == 0) return true;
        }
    }
    return false;
}

std::vector<int> TShapeLayer::SelectShapes(const TMapBox& box, double tolerance) const {
    // A negative tolerance counts as none.
    tolerance = std::max(tolerance, 0.0);
    // The corners may arrive swapped, as when a box is dragged from right to left; Touches expects
    // MinX <= MaxX and MinY <= MaxY.
    const TMapBox normal{std::min(box.MinX, box.MaxX), std::min(box.MinY, box.MaxY), std::max(box.MinX, box.MaxX),
                         std::max(box.MinY, box.MaxY)};
    // Polygons are matched exactly, so their candidates are searched without widening.
    const double reach = kind == TShapeKind::Polygon ? 0 : tolerance;
    std::vector<int> candidates;
    ShapesInBox({normal.MinX - reach, normal.MinY - reach, normal.MaxX + reach, normal.MaxY + reach}, candidates);
    // erase_if keeps the order, so the result stays ascending.
    std::erase_if(candidates, [&](int shape) { return !Touches(shape, normal, tolerance); });
    return candidates;
}

}  // namespace Orvex
