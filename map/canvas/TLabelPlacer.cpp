/*
 * Places the names of polygon shapes over a view. Visible shapes whose box is at least a text line
 * high and wide become candidates, largest box first. Each must fit its measured text width, have
 * an anchor deep enough inside the polygon, stay within the view, have all four label corners
 * inside the polygon, and clear the labels already placed. TLabelLayer caches each shape's anchor
 * and text width on first use, so those methods are non-const. The anchor comes from
 * PoleOfInaccessibility, a best-first search over squares of the polygon's box kept in a priority
 * queue.
 */
#include "map/canvas/TLabelPlacer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>

namespace Orvex {

namespace {

using TRings = std::span<const std::span<const TMapPoint>>;

// A search over the polygon's box starts with at most this many squares
// along its longer side, and stops after this many squares were measured
// (each costs a pass over every vertex, so a shape of very many vertices
// stays within a bounded time; ordinary shapes finish far below it).
constexpr double MaxStartCells = 256;
constexpr int MaxMeasuredCells = 4000;
// An interior point is found to within this share of the shape's larger side.
constexpr double AnchorPrecision = 0.005;
// Side of the squares of the grid that finds placed labels near a new one, in pixels.
constexpr int GridCell = 32;

// Projects (x, y) onto the segment, with t clamped to 0..1 so that projections beyond an end fall
// back to that endpoint. For example, (2, 1) against (0, 0)-(1, 0) gives t = 2, clamped to 1,
// which returns 1 + 1 = 2. A zero-length segment measures to a.
double SegmentDistanceSquared(double x, double y, const TMapPoint& a, const TMapPoint& b) {
    double px = a.X, py = a.Y;
    const double dx = b.X - a.X, dy = b.Y - a.Y;
    if (dx != 0 || dy != 0) {
        const double t = std::clamp(((x - a.X) * dx + (y - a.Y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        px += t * dx;
        py += t * dy;
    }
    return (x - px) * (x - px) + (y - py) * (y - py);
}

// Crossings of a ray to the right of (x, y) with one ring flip the result.
bool CrossesOdd(std::span<const TMapPoint> ring, double x, double y) {
    bool inside = false;
    // j trails i and starts at the last index, so the closing edge from last to first is included.
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const TMapPoint& a = ring[i];
        const TMapPoint& b = ring[j];
        // The strict comparisons count an edge only when it straddles the horizontal line through
        // y, so a vertex on that line counts once. They also ensure b.Y differs from a.Y before
        // the division.
        if ((a.Y > y) != (b.Y > y) && x < (b.X - a.X) * (y - a.Y) / (b.Y - a.Y) + a.X) inside = !inside;
    }
    return inside;
}

// The even-odd rule holds across rings: a hole ring inside an outer ring flips the result back to
// outside. Rings of fewer than three points are ignored.
bool Inside(TRings rings, double x, double y) {
    bool inside = false;
    for (const auto& ring : rings)
        if (ring.size() >= 3 && CrossesOdd(ring, x, y)) inside = !inside;
    return inside;
}

// Distance to the nearest edge: positive inside the polygon, negative outside.
double SignedDistance(TRings rings, double x, double y) {
    double nearest = std::numeric_limits<double>::infinity();
    for (const auto& ring : rings) {
        if (ring.size() < 3) continue;
        for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++)
            nearest = std::min(nearest, SegmentDistanceSquared(x, y, ring[i], ring[j]));
    }
    // Holes count as edges too, so a point in a hole measures to its nearest hole side.
    return (Inside(rings, x, y) ? 1 : -1) * std::sqrt(nearest);
}

// A square centred on X, Y with half side Half; Distance is the signed distance measured at its
// centre.
struct TCell {
    double X = 0, Y = 0, Half = 0, Distance = 0;
    // The largest distance any point of the square can have.
    [[nodiscard]] double Max() const { return Distance + Half * std::sqrt(2.0); }
    // Ordering by Max makes priority_queue pop the square that could hold the farthest point
    // first.
    bool operator<(const TCell& other) const { return Max() < other.Max(); }
};

TCell MeasuredCell(TRings rings, double x, double y, double half) { return {x, y, half, SignedDistance(rings, x, y)}; }

// The area centroid of the rings, a good first guess for most shapes.
TMapPoint Centroid(TRings rings, const TMapBox& box) {
    // This is the shoelace sum: f is twice a triangle's signed area, and 3·Σf equals six times the
    // area, the centroid's denominator. Winding order cancels, since f appears in both numerator
    // and denominator.
    double area = 0, cx = 0, cy = 0;
    for (const auto& ring : rings) {
        if (ring.size() < 3) continue;
        for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
            const double f = ring[i].X * ring[j].Y - ring[j].X * ring[i].Y;
            cx += (ring[i].X + ring[j].X) * f;
            cy += (ring[i].Y + ring[j].Y) * f;
            area += f * 3;
        }
    }
    // Collinear rings sum to zero area, and then the box centre is used instead.
    if (area == 0 || !std::isfinite(area)) return {(box.MinX + box.MaxX) / 2, (box.MinY + box.MaxY) / 2};
    return {cx / area, cy / area};
}

std::vector<std::span<const TMapPoint>> RingsOf(const TShapeLayer& shapes, int shape) {
    std::vector<std::span<const TMapPoint>> rings;
    const int parts = shapes.PartCount(shape);
    rings.reserve(static_cast<std::size_t>(parts));
    for (int p = 0; p < parts; ++p) rings.push_back(shapes.Part(shape, p));
    return rings;
}

// The boxes of the labels placed so far, found through a grid of squares.
class TPlacedBoxes {
public:
    // The extra column and row keep a coordinate equal to the view's size in range. For example,
    // width 100 gives 100 / 32 + 1 = 4 columns.
    TPlacedBoxes(int width, int height)
        : columns(std::max(width, 1) / GridCell + 1),
          rows(std::max(height, 1) / GridCell + 1),
          cells(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows)) {}

    // Add registered each box grown by the margin, so any box closer than the margin shares a cell
    // with this one. The test itself also widens by the margin.
    [[nodiscard]] bool Overlaps(const TPlacedLabel& box, double margin) const {
        bool found = false;
        ForCells(box, [&](std::vector<int>& cell) {
            for (int index : cell) {
                const TPlacedLabel& other = boxes[static_cast<std::size_t>(index)];
                if (box.Left < other.Left + other.Width + margin && other.Left < box.Left + box.Width + margin &&
                    box.Top < other.Top + other.Height + margin && other.Top < box.Top + box.Height + margin)
                    found = true;
            }
        });
        return found;
    }

    void Add(const TPlacedLabel& box, double margin) {
        const int index = static_cast<int>(boxes.size());
        boxes.push_back(box);
        TPlacedLabel grown = box;
        grown.Left -= margin;
        grown.Top -= margin;
        grown.Width += 2 * margin;
        grown.Height += 2 * margin;
        ForCells(grown, [&](std::vector<int>& cell) { cell.push_back(index); });
    }

    [[nodiscard]] std::vector<TPlacedLabel> Take() { return std::move(boxes); }

private:
    template <typename TVisit>
    void ForCells(const TPlacedLabel& box, const TVisit& visit) const {
        // Coordinates below zero are raised to 0 before this, and ones past the view are clamped
        // to the last column or row. In both cases, labels partly off the grid still land in edge
        // cells.
        const auto column = [&](double x) { return std::clamp(static_cast<int>(x) / GridCell, 0, columns - 1); };
        const auto row = [&](double y) { return std::clamp(static_cast<int>(y) / GridCell, 0, rows - 1); };
        const int c1 = column(std::max(box.Left, 0.0)), c2 = column(std::max(box.Left + box.Width, 0.0));
        const int r1 = row(std::max(box.Top, 0.0)), r2 = row(std::max(box.Top + box.Height, 0.0));
        for (int r = r1; r <= r2; ++r)
            for (int c = c1; c <= c2; ++c)
                visit(cells[static_cast<std::size_t>(r) * static_cast<std::size_t>(columns) +
                            static_cast<std::size_t>(c)]);
    }

    int columns, rows;
    // Mutable, so that the const Overlaps can hand cells to ForCells by non-const reference.
    mutable std::vector<std::vector<int>> cells;
    std::vector<TPlacedLabel> boxes;
};

}  // namespace

TInteriorPoint PoleOfInaccessibility(TRings rings, double precision) {
    bool any = false;
    TMapBox box;
    for (const auto& ring : rings) {
        if (ring.size() < 3) continue;
        for (const TMapPoint& p : ring) {
            box = any ? TMapBox{std::min(box.MinX, p.X), std::min(box.MinY, p.Y), std::max(box.MaxX, p.X),
                                std::max(box.MaxY, p.Y)}
                      : TMapBox{p.X, p.Y, p.X, p.Y};
            any = true;
        }
    }
    // With no ring of three or more points, the default TInteriorPoint is returned.
    if (!any) return {};
    const double width = box.MaxX - box.MinX, height = box.MaxY - box.MinY;
    // The square side is the box's shorter side, but never below the longer side over 256. For
    // example, a 1000 × 2 box gives max(2, 3.906) = 3.906, so 256 columns and 1 row.
    const double cellSize = std::max(std::min(width, height), std::max(width, height) / MaxStartCells);
    // This catches a box of zero size in both directions, or a non-finite one. The box corner is
    // then returned with distance 0.
    if (!(cellSize > 0) || !std::isfinite(cellSize)) return {{box.MinX, box.MinY}, 0};

    std::priority_queue<TCell> queue;
    const int columns = std::max(static_cast<int>(std::ceil(width / cellSize)), 1);
    const int rows = std::max(static_cast<int>(std::ceil(height / cellSize)), 1);
    for (int c = 0; c < columns; ++c)
        for (int r = 0; r < rows; ++r)
            queue.push(
                MeasuredCell(rings, box.MinX + (c + 0.5) * cellSize, box.MinY + (r + 0.5) * cellSize, cellSize / 2));

    // The centroid and box centre are measured with Half 0 and never queued. They only seed best,
    // so a square must beat them.
    const TMapPoint centroid = Centroid(rings, box);
    TCell best = MeasuredCell(rings, centroid.X, centroid.Y, 0);
    const TCell centre = MeasuredCell(rings, box.MinX + width / 2, box.MinY + height / 2, 0);
    if (centre.Distance > best.Distance) best = centre;

    // The starting squares count toward the measurement cap.
    int measured = static_cast<int>(queue.size());
    while (!queue.empty() && measured < MaxMeasuredCells) {
        const TCell cell = queue.top();
        queue.pop();
        if (cell.Distance > best.Distance) best = cell;
        // No point of this square can be farther from the edges by more than precision.
        if (cell.Max() - best.Distance <= precision) continue;
        // The square is split into four quarters around its centre.
        const double half = cell.Half / 2;
        for (const double dx : {-half, half})
            for (const double dy : {-half, half}) queue.push(MeasuredCell(rings, cell.X + dx, cell.Y + dy, half));
        measured += 4;
    }
    // If no measured point lay inside, best has a negative distance; it is reported as 0.
    return {{best.X, best.Y}, std::max(best.Distance, 0.0)};
}

// The names are resized to the shape count: surplus names are dropped and missing ones are empty.
// A width of -1 marks a name not yet measured.
TLabelLayer::TLabelLayer(const TShapeLayer& shapes, std::vector<std::string> names)
    : shapes(&shapes), names(std::move(names)) {
    const auto count = static_cast<std::size_t>(shapes.ShapeCount());
    this->names.resize(count);
    anchors.resize(count);
    anchored.assign(count, 0);
    widths.assign(count, -1);
}

const std::string& TLabelLayer::Name(int shape) const { return names[static_cast<std::size_t>(shape)]; }

// The anchor is computed once per shape, to 0.5% of the larger side of the shape's box, and then
// returned from the cache.
const TInteriorPoint& TLabelLayer::Anchor(int shape) {
    const auto s = static_cast<std::size_t>(shape);
    if (!anchored[s]) {
        const auto rings = RingsOf(*shapes, shape);
        const TShapeLayer::TBox& box = shapes->ShapeBox(shape);
        const double size = std::max(box.max_corner().get<0>() - box.min_corner().get<0>(),
                                     box.max_corner().get<1>() - box.min_corner().get<1>());
        anchors[s] = PoleOfInaccessibility(rings, size * AnchorPrecision);
        anchored[s] = 1;
    }
    return anchors[s];
}

// Any measured width is non-negative, so -1 is free to mean "not measured". The result is stored
// as float.
double TLabelLayer::TextWidth(int shape, const std::function<double(const std::string&)>& measure) {
    float& width = widths[static_cast<std::size_t>(shape)];
    if (width < 0) width = static_cast<float>(measure(Name(shape)));
    return width;
}

std::vector<TPlacedLabel> PlaceLabels(std::span<TLabelLayer* const> layers, const TViewTransform& view,
                                      const TLabelMetrics& metrics) {
    struct TCandidate {
        double Area;
        double BoxWidth;
        int Layer;
        int Shape;
    };
    const TMapBox visible = view.VisibleBox();
    const double height = metrics.TextHeight;
    std::vector<TCandidate> candidates;
    std::vector<int> found;
    for (std::size_t l = 0; l < layers.size(); ++l) {
        TLabelLayer& layer = *layers[l];
        // Only polygon layers are labelled.
        if (layer.Shapes().Kind() != TShapeKind::Polygon) continue;
        found.clear();
        layer.Shapes().ShapesInBox(visible, found);
        for (const int shape : found) {
            if (layer.Shapes().PartCount(shape) == 0 || layer.Name(shape).empty()) continue;
            const TShapeLayer::TBox& box = layer.Shapes().ShapeBox(shape);
            // The box size in pixels, horizontally through ScaleX and vertically through Scale.
            const double w = (box.max_corner().get<0>() - box.min_corner().get<0>()) / view.ScaleX();
            const double h = (box.max_corner().get<1>() - box.min_corner().get<1>()) / view.Scale;
            // Most shapes of a crowded view are too small for any text: they
            // go before their names are measured or their interiors searched.
            if (w < height || h < height) continue;
            // The box area in pixels orders candidates, and the box width lets text wider than the
            // shape be rejected later.
            candidates.push_back({w * h, w, static_cast<int>(l), shape});
        }
    }
    // Larger shapes claim space first, since a later label that overlaps is dropped. stable_sort
    // keeps ties in layer order, then in the order the shapes were found.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const TCandidate& a, const TCandidate& b) { return a.Area > b.Area; });

    TPlacedBoxes placed(view.Width, view.Height);
    for (const TCandidate& candidate : candidates) {
        TLabelLayer& layer = *layers[static_cast<std::size_t>(candidate.Layer)];
        const double width = layer.TextWidth(candidate.Shape, metrics.TextWidth);
        if (candidate.BoxWidth < width) continue;
        const TInteriorPoint& anchor = layer.Anchor(candidate.Shape);
        // The distance is in degrees, taken at its most pixels (latitude's);
        // the corners below are the exact test.
        if (anchor.Distance / view.Scale < height / 2) continue;
        // Pixel positions name pixel centres; the box is in the image's continuous coordinates.
        const TMapPoint centre = view.MapToPixel(anchor.Point);
        TPlacedLabel label{candidate.Layer, candidate.Shape, centre.X + 0.5 - width / 2, centre.Y + 0.5 - height / 2,
                           width,           height};
        if (label.Left < 0 || label.Top < 0 || label.Left + width > view.Width || label.Top + height > view.Height)
            continue;
        const auto rings = RingsOf(layer.Shapes(), candidate.Shape);
        bool inside = true;
        for (const double x : {label.Left, label.Left + width})
            for (const double y : {label.Top, label.Top + height})
                inside = inside && Inside(rings, view.Left + x * view.ScaleX(), view.Top - y * view.Scale);
        // A label that overlaps is skipped, not moved; the shape simply stays unlabelled.
        if (!inside || placed.Overlaps(label, metrics.Margin)) continue;
        placed.Add(label, metrics.Margin);
    }
    return placed.Take();
}

}  // namespace Orvex
