#include "map/canvas/TLayerRenderer.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "map/canvas/SegmentClip.h"

namespace Orvex {

namespace {

// Geometry reaching further than this many pixels beyond the image is
// clipped first, so that pixel coordinates stay small and lines far outside
// cost nothing. Edges the clipping adds lie in this band, outside the image.
constexpr double Guard = 2;

// Pixel positions are kept within this distance of the image: a map
// coordinate far beyond the view (or a view panned far from the data) would
// otherwise overflow to infinity, and clipping would turn that into NaN.
// A billion screens away the clamp moves nothing that could show.
constexpr double Far = 1e15;

double Clamped(double u) { return std::clamp(u, -Far, Far); }

// floor(u) for u within the guard band, without a library call (this runs
// for every vertex drawn).
int PixelIndex(double u) {
    const int truncated = static_cast<int>(u);
    return truncated - (u < truncated);
}

// Clips the ring (u, v pairs) to the half-plane sign * (coordinate axis) <= limit
// (Sutherland-Hodgman); in and out must differ.
void ClipRing(const std::vector<double>& in, std::vector<double>& out, int axis, double sign, double limit) {
    out.clear();
    const std::size_t n = in.size() / 2;
    if (n == 0) return;
    const auto inside = [&](std::size_t i) { return sign * in[2 * i + axis] <= limit; };
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = (i + n - 1) % n;
        const bool inI = inside(i), inJ = inside(j);
        if (inI != inJ) {
            const double a = sign * in[2 * j + axis], b = sign * in[2 * i + axis];
            const double t = (limit - a) / (b - a);
            out.push_back(in[2 * j] + t * (in[2 * i] - in[2 * j]));
            out.push_back(in[2 * j + 1] + t * (in[2 * i + 1] - in[2 * j + 1]));
            // The crossing lies on the limit exactly.
            out[out.size() - 2 + axis] = sign * limit;
        }
        if (inI) {
            out.push_back(in[2 * i]);
            out.push_back(in[2 * i + 1]);
        }
    }
}

// Clips the segment to the box [lo, hiU] x [lo, hiV]; false when nothing is left.
bool ClipSegment(double& u0, double& v0, double& u1, double& v1, double lo, double hiU, double hiV) {
    return ClipSegmentToBox(u0, v0, u1, v1, lo, lo, hiU, hiV);
}

}  // namespace

TLayerRenderer::TLayerRenderer(TRasterTarget target, const TViewTransform& view, TRenderOptions options)
    : target(target),
      view(view),
      options(options),
      rasterizer(target),
      smooth(target),
      fillOpacity((std::clamp(options.FillOpacity, 0, 100) * TCoverageRasterizer::Opaque + 50) / 100),
      inverseScale(1 / view.Scale),
      inverseScaleX(1 / view.ScaleX()) {
    // A view that maps no finite position to a finite pixel shows nothing.
    usable = view.Scale > 0 && std::isfinite(inverseScale) && std::isfinite(inverseScaleX) &&
             std::isfinite(view.Left) && std::isfinite(view.Top) && target.Width > 0 && target.Height > 0;
}

double TLayerRenderer::PixelU(double x) const { return Clamped((x - view.Left) * inverseScaleX); }
double TLayerRenderer::PixelV(double y) const { return Clamped((view.Top - y) * inverseScale); }

void TLayerRenderer::Draw(const TShapeLayer& layer, const TLayerStyle& style) {
    if (layer.Empty() || !usable) return;
    const std::uint32_t fill = ToPixelColor(style.Fill);
    const std::uint32_t line = ToPixelColor(style.Line);
    const std::uint32_t point = ToPixelColor(style.Point);
    const auto shapes = static_cast<std::size_t>(layer.ShapeCount());
    const bool ownFill = style.ShapeFill.size() == shapes;
    const bool ownLine = style.ShapeLine.size() == shapes;
    const int pointSize = std::clamp(style.PointSize, 1, TLayerStyle::MaxPointSize);
    const bool pointLayer = layer.Kind() == TShapeKind::Point;

    const auto drawOne = [&](int shape) {
        const auto s = static_cast<std::size_t>(shape);
        std::uint32_t shapeFill = fill, shapeLine = pointLayer ? point : line;
        if (ownFill && style.ShapeFill[s] != NoShapeColor) shapeFill = ToPixelColor(style.ShapeFill[s]);
        const bool picked = ownLine && style.ShapeLine[s] != NoShapeColor;
        if (picked) shapeLine = ToPixelColor(style.ShapeLine[s]);
        DrawShape(layer, shape, shapeFill, shapeLine, pointSize, picked);
    };

    if (!options.LevelOfDetail) {
        for (int s = 0; s < layer.ShapeCount(); ++s) drawOne(s);
        return;
    }
    // Smooth shapes cover part of the pixels up to a pixel beyond their box
    // (a picked line a few): shapes that near the view are drawn too. A
    // pixel spans more degrees of longitude than of latitude, so the reach
    // is taken in the larger.
    const double pixel = std::max(view.Scale, view.ScaleX());
    const double reach = pointLayer            ? (pointSize + PickedPointGrowth) * pixel
                         : options.Antialiased ? (PickedLineWidth + 1) * pixel
                                               : 0;
    TMapBox visible = view.VisibleBox();
    visible = {visible.MinX - reach, visible.MinY - reach, visible.MaxX + reach, visible.MaxY + reach};
    const TMapBox& bounds = layer.Bounds();
    if (bounds.MaxX < visible.MinX || bounds.MinX > visible.MaxX || bounds.MaxY < visible.MinY ||
        bounds.MinY > visible.MaxY)
        return;
    // A polygon layer wholly in the view whose shapes average several pixels
    // has nothing to skip and few vertices to merge: every vertex is drawn,
    // which measured about 8 % quicker than checking each shape and vertex.
    const double layerArea = (bounds.MaxX - bounds.MinX) * (bounds.MaxY - bounds.MinY);
    if (layer.Kind() == TShapeKind::Polygon && bounds.MinX >= visible.MinX && bounds.MaxX <= visible.MaxX &&
        bounds.MinY >= visible.MinY && bounds.MaxY <= visible.MaxY &&
        layerArea * inverseScaleX * inverseScale >= 8.0 * layer.ShapeCount()) {
        options.LevelOfDetail = false;
        for (int s = 0; s < layer.ShapeCount(); ++s) drawOne(s);
        options.LevelOfDetail = true;
        return;
    }
    // When the view shows a small part of the layer, the index finds the
    // shapes in it; otherwise a pass over all shapes with their boxes is quicker.
    const double shownX = std::min(bounds.MaxX, visible.MaxX) - std::max(bounds.MinX, visible.MinX);
    const double shownY = std::min(bounds.MaxY, visible.MaxY) - std::max(bounds.MinY, visible.MinY);
    if (shownX * shownY < 0.25 * layerArea) {
        candidates.clear();
        layer.ShapesInBox(visible, candidates);
        for (const int s : candidates) drawOne(s);
    } else {
        for (int s = 0; s < layer.ShapeCount(); ++s) drawOne(s);
    }
}

void TLayerRenderer::ToPixels(const TShapeLayer& layer, int shape, bool clip) {
    points.clear();
    starts.clear();
    const int parts = layer.PartCount(shape);
    for (int p = 0; p < parts; ++p) {
        const auto part = layer.Part(shape, p);
        const std::size_t first = points.size();
        std::size_t count = first;
        // Every vertex is written; the count moves on only past a new pixel
        // (or always, drawing every vertex). No pixel index is INT_MIN, so
        // the first vertex always counts.
        TPixelPoint last{INT_MIN, INT_MIN};
        const auto add = [&](double u, double v) {
            const TPixelPoint pixel{PixelIndex(u), PixelIndex(v)};
            points[count] = pixel;
            count += !options.LevelOfDetail || !(last == pixel);
            last = pixel;
        };
        if (!clip) {
            points.resize(first + part.size());
            for (const TMapPoint& vertex : part)
                add((vertex.X - view.Left) * inverseScaleX, (view.Top - vertex.Y) * inverseScale);
        } else {
            ClipPart(part);
            points.resize(first + clipIn.size() / 2);
            for (std::size_t i = 0; i + 1 < clipIn.size(); i += 2) add(clipIn[i], clipIn[i + 1]);
        }
        points.resize(count);
        if (count > first) starts.push_back(static_cast<int>(first));
    }
}

void TLayerRenderer::ClipPart(std::span<const TMapPoint> part) {
    const double hiU = target.Width + Guard, hiV = target.Height + Guard;
    clipIn.clear();
    for (const TMapPoint& vertex : part) {
        clipIn.push_back(PixelU(vertex.X));
        clipIn.push_back(PixelV(vertex.Y));
    }
    ClipRing(clipIn, clipOut, 0, -1, Guard);
    ClipRing(clipOut, clipIn, 0, 1, hiU);
    ClipRing(clipIn, clipOut, 1, -1, Guard);
    ClipRing(clipOut, clipIn, 1, 1, hiV);
}

void TLayerRenderer::ToSubPixels(const TShapeLayer& layer, int shape, bool clip) {
    subPoints.clear();
    starts.clear();
    const int parts = layer.PartCount(shape);
    for (int p = 0; p < parts; ++p) {
        const auto part = layer.Part(shape, p);
        const std::size_t first = subPoints.size();
        if (!clip) {
            for (const TMapPoint& vertex : part) subPoints.push_back({PixelU(vertex.X), PixelV(vertex.Y)});
        } else {
            ClipPart(part);
            for (std::size_t i = 0; i + 1 < clipIn.size(); i += 2) subPoints.push_back({clipIn[i], clipIn[i + 1]});
        }
        if (subPoints.size() > first) starts.push_back(static_cast<int>(first));
    }
}

void TLayerRenderer::DrawShape(const TShapeLayer& layer, int shape, std::uint32_t fill, std::uint32_t line,
                               int pointSize, bool picked) {
    if (layer.PartCount(shape) == 0) return;
    if (picked && layer.Kind() == TShapeKind::Point) pointSize += PickedPointGrowth;
    const TShapeLayer::TBox& box = layer.ShapeBox(shape);
    const double u0 = PixelU(box.min_corner().get<0>());
    const double u1 = PixelU(box.max_corner().get<0>());
    const double v0 = PixelV(box.max_corner().get<1>());
    const double v1 = PixelV(box.min_corner().get<1>());
    const TShapeKind kind = layer.Kind();
    const int width = target.Width, height = target.Height;

    if (options.LevelOfDetail) {
        const double reach = (kind == TShapeKind::Point ? pointSize
                              : picked                  ? PickedLineWidth
                                                        : 0) +
                             (options.Antialiased ? 1 : 0);
        if (u1 < -reach || u0 >= width + reach || v1 < -reach || v0 >= height + reach) return;
        // Every vertex rounds into the one pixel the box rounds into: the
        // outline that the full drawing would make is that pixel (a picked
        // line is drawn wider than that).
        if (!options.Antialiased && kind != TShapeKind::Point && !(picked && kind == TShapeKind::Line) && u1 - u0 < 1 &&
            v1 - v0 < 1 && PixelIndex(u0) == PixelIndex(u1) && PixelIndex(v0) == PixelIndex(v1)) {
            rasterizer.SetPixel(PixelIndex(u0), PixelIndex(v0), line);
            return;
        }
    }
    const bool clip = !(u0 >= -Guard && u1 < width + Guard && v0 >= -Guard && v1 < height + Guard);
    if (options.Antialiased) {
        DrawSmoothShape(layer, shape, fill, line, pointSize, clip, picked);
        return;
    }

    switch (kind) {
        case TShapeKind::Point: {
            const int before = (pointSize - 1) / 2;
            const int parts = layer.PartCount(shape);
            for (int p = 0; p < parts; ++p)
                for (const TMapPoint& vertex : layer.Part(shape, p)) {
                    const double u = PixelU(vertex.X);
                    const double v = PixelV(vertex.Y);
                    if (u < -pointSize || u >= width + pointSize || v < -pointSize || v >= height + pointSize) continue;
                    const int x = PixelIndex(u) - before, y = PixelIndex(v) - before;
                    rasterizer.FillDot(x, y, pointSize, line);
                }
            break;
        }
        case TShapeKind::Line:
            DrawLineShape(layer, shape, line, clip, picked);
            break;
        case TShapeKind::Polygon: {
            ToPixels(layer, shape, clip);
            rasterizer.FillPolygon(points, starts, fill, fillOpacity);
            for (std::size_t r = 0; r < starts.size(); ++r) {
                const auto begin = static_cast<std::size_t>(starts[r]);
                const std::size_t end = r + 1 < starts.size() ? static_cast<std::size_t>(starts[r + 1]) : points.size();
                rasterizer.DrawPolyline(std::span(points).subspan(begin, end - begin), true, line);
            }
            break;
        }
    }
}

void TLayerRenderer::DrawSmoothShape(const TShapeLayer& layer, int shape, std::uint32_t fill, std::uint32_t line,
                                     int pointSize, bool clip, bool picked) {
    const int parts = layer.PartCount(shape);
    switch (layer.Kind()) {
        case TShapeKind::Point:
            // Dots far outside are skipped here; the rest clip themselves.
            for (int p = 0; p < parts; ++p)
                for (const TMapPoint& vertex : layer.Part(shape, p)) {
                    const TSubPixelPoint centre{PixelU(vertex.X), PixelV(vertex.Y)};
                    if (centre.X < -pointSize || centre.X >= target.Width + pointSize || centre.Y < -pointSize ||
                        centre.Y >= target.Height + pointSize)
                        continue;
                    smooth.FillDisc(centre, pointSize, line);
                }
            break;
        case TShapeKind::Line: {
            // Lines are never ring-clipped (that would close them): each
            // segment clips itself, from positions held near the image.
            const double width = picked ? PickedLineWidth : 1;
            for (int p = 0; p < parts; ++p) {
                subPoints.clear();
                for (const TMapPoint& vertex : layer.Part(shape, p))
                    subPoints.push_back({PixelU(vertex.X), PixelV(vertex.Y)});
                smooth.DrawPolyline(subPoints, false, line, width);
            }
            break;
        }
        case TShapeKind::Polygon:
            ToSubPixels(layer, shape, clip);
            smooth.DrawPolygon(subPoints, starts, fill, fillOpacity, line);
            break;
    }
}

void TLayerRenderer::DrawLineShape(const TShapeLayer& layer, int shape, std::uint32_t line, bool clip, bool picked) {
    if (!clip && !picked) {
        ToPixels(layer, shape, false);
        for (std::size_t r = 0; r < starts.size(); ++r) {
            const auto begin = static_cast<std::size_t>(starts[r]);
            const std::size_t end = r + 1 < starts.size() ? static_cast<std::size_t>(starts[r + 1]) : points.size();
            rasterizer.DrawPolyline(std::span(points).subspan(begin, end - begin), false, line);
        }
        return;
    }
    // A picked line is the one-pixel line drawn again around itself, as a
    // square brush of PickedLineWidth pixels.
    const int before = picked ? (PickedLineWidth - 1) / 2 : 0;
    const int after = picked ? PickedLineWidth - 1 - before : 0;
    const double reach = Guard + after;
    const int width = target.Width, height = target.Height;
    const int parts = layer.PartCount(shape);
    for (int p = 0; p < parts; ++p) {
        const auto part = layer.Part(shape, p);
        // A path of one vertex is drawn as a segment of no length.
        const std::size_t segments = std::max<std::size_t>(part.size(), 2) - 1;
        for (std::size_t i = 0; i < segments; ++i) {
            const TMapPoint& a = part[i];
            const TMapPoint& b = part[std::min(i + 1, part.size() - 1)];
            double ua = PixelU(a.X), va = PixelV(a.Y);
            double ub = PixelU(b.X), vb = PixelV(b.Y);
            if (!ClipSegment(ua, va, ub, vb, -reach, width + reach, height + reach)) continue;
            const TPixelPoint pa{PixelIndex(ua), PixelIndex(va)}, pb{PixelIndex(ub), PixelIndex(vb)};
            for (int dy = -before; dy <= after; ++dy)
                for (int dx = -before; dx <= after; ++dx)
                    rasterizer.DrawLine({pa.X + dx, pa.Y + dy}, {pb.X + dx, pb.Y + dy}, line);
        }
    }
}

}  // namespace Orvex
