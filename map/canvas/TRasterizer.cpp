#include "map/canvas/TRasterizer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "map/canvas/SegmentClip.h"
#include "map/canvas/TCoverageRasterizer.h"

namespace Orvex {

namespace {

// ceil(x) for x within a few million pixels, without a library call.
int CeilIndex(double x) {
    const int truncated = static_cast<int>(x);
    return truncated + (x > truncated);
}

// ceil(x) limited to -1 .. limit + 1, for crossings that may lie anywhere
// (a cast of a double beyond the range of int is undefined).
int CeilIndexWithin(double x, int limit) { return CeilIndex(std::clamp(x, -1.0, limit + 1.0)); }

// Segments reaching further than this beyond the image are cut at it
// before drawing, so that the walk along them stays short and its sums
// cannot overflow; inside this band lines are drawn exactly.
constexpr double LineBand = 1024;

}  // namespace

void TRasterizer::FillPolygon(std::span<const TPixelPoint> points, std::span<const int> ringStarts, std::uint32_t color,
                              int opacity) {
    if (opacity <= 0) return;
    fillOpacity = std::min(opacity, 256);
    edges.clear();
    int minY = INT_MAX, maxY = INT_MIN;
    for (std::size_t r = 0; r < ringStarts.size(); ++r) {
        const auto first = static_cast<std::size_t>(ringStarts[r]);
        const std::size_t last =
            r + 1 < ringStarts.size() ? static_cast<std::size_t>(ringStarts[r + 1]) : points.size();
        for (std::size_t i = first; i < last; ++i) {
            const TPixelPoint& a = points[i];
            const TPixelPoint& b = points[i + 1 < last ? i + 1 : first];
            // Horizontal edges cross no row's centre line.
            if (a.Y == b.Y) continue;
            const TPixelPoint& top = a.Y < b.Y ? a : b;
            const TPixelPoint& bottom = a.Y < b.Y ? b : a;
            // Both polygons that share an edge see it from the same end, so
            // they compute the same crossings and split the row between them.
            edges.push_back({top.Y, bottom.Y, static_cast<double>(top.X),
                             (static_cast<double>(bottom.X) - top.X) / (static_cast<double>(bottom.Y) - top.Y)});
            minY = std::min(minY, top.Y);
            maxY = std::max(maxY, bottom.Y);
        }
    }
    if (edges.size() < 2) return;
    const int yBegin = std::max(minY, 0);
    const int yEnd = std::min(maxY, target.Height);
    if (yBegin >= yEnd) return;

    // An edge covers rows YTop .. YBottom - 1: a shared vertex is counted
    // once, by the edge that starts there.
    if (edges.size() * static_cast<std::size_t>(yEnd - yBegin) <= 256) {
        // Small polygons (most shapes at most zooms): every edge on every row.
        for (int y = yBegin; y < yEnd; ++y) {
            crossings.clear();
            // Most rows cross the polygon once: two crossings, kept in
            // registers rather than read back from the list.
            double low = 0, high = 0;
            for (const TEdge& edge : edges)
                if (edge.YTop <= y && y < edge.YBottom) {
                    const double x = edge.XAt(y);
                    low = crossings.empty() ? x : std::min(low, x);
                    high = crossings.empty() ? x : std::max(high, x);
                    crossings.push_back(x);
                }
            if (crossings.size() == 2) {
                const int x0 = std::max(CeilIndexWithin(low, target.Width), 0);
                const int x1 = std::min(CeilIndexWithin(high, target.Width), target.Width);
                FillRun(y, x0, x1, color);
            } else {
                FillSpans(y, color);
            }
        }
        return;
    }
    // Large polygons: only the edges that cross the row, kept in an active list.
    std::sort(edges.begin(), edges.end(), [](const TEdge& a, const TEdge& b) { return a.YTop < b.YTop; });
    active.clear();
    std::size_t next = 0;
    for (int y = yBegin; y < yEnd; ++y) {
        for (; next < edges.size() && edges[next].YTop <= y; ++next)
            if (edges[next].YBottom > y) active.push_back(next);
        std::erase_if(active, [&](std::size_t e) { return edges[e].YBottom <= y; });
        crossings.clear();
        for (const std::size_t e : active) crossings.push_back(edges[e].XAt(y));
        FillSpans(y, color);
    }
}

void TRasterizer::FillSpans(int y, std::uint32_t color) {
    // Few crossings, mostly in order already.
    for (std::size_t i = 1; i < crossings.size(); ++i)
        for (std::size_t j = i; j > 0 && crossings[j - 1] > crossings[j]; --j)
            std::swap(crossings[j - 1], crossings[j]);
    for (std::size_t k = 0; k + 1 < crossings.size(); k += 2) {
        // Centres x with left <= x < right.
        const int x0 = std::max(CeilIndexWithin(crossings[k], target.Width), 0);
        const int x1 = std::min(CeilIndexWithin(crossings[k + 1], target.Width), target.Width);
        FillRun(y, x0, x1, color);
    }
}

void TRasterizer::FillRun(int y, int x0, int x1, std::uint32_t color) {
    if (x0 >= x1) return;
    std::uint32_t* row = target.Pixels + y * target.Stride;
    if (fillOpacity >= 256) {
        std::fill(row + x0, row + x1, color);
        return;
    }
    const auto alpha = static_cast<unsigned>(fillOpacity);
    for (int x = x0; x < x1; ++x) row[x] = BlendPixel(row[x], color, alpha);
}

template <bool Checked>
void TRasterizer::Line(TPixelPoint a, TPixelPoint b, std::uint32_t color) {
    const int width = target.Width, height = target.Height;
    if (a.Y == b.Y) {
        // Rows are the commonest lines of all (and the cheapest).
        if (Checked && static_cast<unsigned>(a.Y) >= static_cast<unsigned>(height)) return;
        int x0 = std::min(a.X, b.X), x1 = std::max(a.X, b.X);
        if (Checked) x0 = std::max(x0, 0), x1 = std::min(x1, width - 1);
        std::uint32_t* row = target.Pixels + a.Y * target.Stride;
        for (int x = x0; x <= x1; ++x) row[x] = color;
        return;
    }
    if (a.X == b.X) {
        if (Checked && static_cast<unsigned>(a.X) >= static_cast<unsigned>(width)) return;
        int y0 = std::min(a.Y, b.Y), y1 = std::max(a.Y, b.Y);
        if (Checked) y0 = std::max(y0, 0), y1 = std::min(y1, height - 1);
        std::uint32_t* pixel = target.Pixels + y0 * target.Stride + a.X;
        for (int y = y0; y <= y1; ++y, pixel += target.Stride) *pixel = color;
        return;
    }
    const int dx = std::abs(b.X - a.X), dy = -std::abs(b.Y - a.Y);
    const int sx = a.X < b.X ? 1 : -1, sy = a.Y < b.Y ? 1 : -1;
    int error = dx + dy;
    for (;;) {
        if (Checked)
            SetPixel(a.X, a.Y, color);
        else
            target.Pixels[a.Y * target.Stride + a.X] = color;
        if (a.X == b.X && a.Y == b.Y) break;
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            a.X += sx;
        }
        if (twice <= dx) {
            error += dx;
            a.Y += sy;
        }
    }
}

void TRasterizer::DrawLine(TPixelPoint a, TPixelPoint b, std::uint32_t color) {
    // Skip lines that lie wholly beside the image; a row or column beside it
    // must not reach the clamped drawing below.
    if (std::max(a.X, b.X) < 0 || std::min(a.X, b.X) >= target.Width || std::max(a.Y, b.Y) < 0 ||
        std::min(a.Y, b.Y) >= target.Height)
        return;
    if (std::min(a.X, b.X) >= 0 && std::max(a.X, b.X) < target.Width && std::min(a.Y, b.Y) >= 0 &&
        std::max(a.Y, b.Y) < target.Height) {
        Line<false>(a, b, color);
        return;
    }
    const double minX = -LineBand, minY = -LineBand;
    const double maxX = target.Width + LineBand, maxY = target.Height + LineBand;
    if (std::min(a.X, b.X) < minX || std::max(a.X, b.X) > maxX || std::min(a.Y, b.Y) < minY ||
        std::max(a.Y, b.Y) > maxY) {
        double x0 = a.X, y0 = a.Y, x1 = b.X, y1 = b.Y;
        if (!ClipSegmentToBox(x0, y0, x1, y1, minX, minY, maxX, maxY)) return;
        // Within the band now: the casts are in range.
        a = {static_cast<int>(std::lround(x0)), static_cast<int>(std::lround(y0))};
        b = {static_cast<int>(std::lround(x1)), static_cast<int>(std::lround(y1))};
    }
    Line<true>(a, b, color);
}

void TRasterizer::DrawPolyline(std::span<const TPixelPoint> points, bool closed, std::uint32_t color) {
    if (points.empty()) return;
    if (points.size() == 1) {
        SetPixel(points[0].X, points[0].Y, color);
        return;
    }
    // Most shapes lie wholly in the image: one test for all their segments.
    bool inside = true;
    for (const TPixelPoint& p : points)
        inside &= static_cast<unsigned>(p.X) < static_cast<unsigned>(target.Width) &&
                  static_cast<unsigned>(p.Y) < static_cast<unsigned>(target.Height);
    const bool close = closed && !(points.back() == points.front());
    if (inside) {
        for (std::size_t i = 0; i + 1 < points.size(); ++i) Line<false>(points[i], points[i + 1], color);
        if (close) Line<false>(points.back(), points.front(), color);
    } else {
        for (std::size_t i = 0; i + 1 < points.size(); ++i) DrawLine(points[i], points[i + 1], color);
        if (close) DrawLine(points.back(), points.front(), color);
    }
}

void TRasterizer::FillRect(int x0, int y0, int x1, int y1, std::uint32_t color) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, target.Width);
    y1 = std::min(y1, target.Height);
    // A rectangle beside the image is empty after clamping, with its start
    // past its end: nothing to fill.
    if (x0 >= x1) return;
    for (int y = y0; y < y1; ++y)
        std::fill(target.Pixels + y * target.Stride + x0, target.Pixels + y * target.Stride + x1, color);
}

void TRasterizer::FillDot(int x, int y, int size, std::uint32_t color) {
    // The rows and columns of the square inside the image, in wide ints so
    // that a square anywhere cannot overflow.
    const long long left = x, top = y;
    const int i0 = static_cast<int>(std::clamp(-left, 0LL, 0LL + size));
    const int i1 = static_cast<int>(std::clamp(target.Width - left, 0LL, 0LL + size));
    const int j0 = static_cast<int>(std::clamp(-top, 0LL, 0LL + size));
    const int j1 = static_cast<int>(std::clamp(target.Height - top, 0LL, 0LL + size));
    // In half pixels from the square's centre, so that the test is exact:
    // pixel k's centre lies 2k + 1 - size half pixels from it.
    for (int j = j0; j < j1; ++j) {
        const int dy = 2 * j + 1 - size;
        std::uint32_t* row = target.Pixels + (y + j) * target.Stride;
        for (int i = i0; i < i1; ++i) {
            const int dx = 2 * i + 1 - size;
            if (dx * dx + dy * dy <= size * size) row[x + i] = color;
        }
    }
}

}  // namespace Orvex
