#include "map/canvas/TCoverageRasterizer.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "map/canvas/SegmentClip.h"

namespace Orvex {

namespace {

bool Finite(const TSubPixelPoint& p) { return std::isfinite(p.X) && std::isfinite(p.Y); }

// floor(x) as an int for x that may lie anywhere, held to -1 .. limit + 1.
int FloorWithin(double x, int limit) {
    const double held = std::clamp(x, -1.0, limit + 1.0);
    const int truncated = static_cast<int>(held);
    return truncated - (held < truncated);
}

// The even-odd coverage of an accumulated signed area: one crossing covers,
// two uncover, and fractions fold between them.
float EvenOdd(float area) {
    float a = std::abs(area);
    if (a > 1) {
        a -= 2 * std::floor(a * 0.5f);
        if (a > 1) a = 2 - a;
    }
    return a;
}

// How far a strip of the width reaches from the points it joins: half its
// width across a diagonal, where the cross-section is widest (its ends stop
// at the points, and a single point's square reaches half the width). The
// grid is no larger than that: on shapes a few pixels across, every cell
// more is one more to resolve.
double StripReach(double width) { return width * 0.7072; }

// An antiderivative of clamp(x, 0, 1), without branches: 0 below 0, x² / 2
// up to 1, x - 1/2 above (the strips' inner loop runs it four times a pixel,
// and which of the three pieces applies is a coin toss at every edge pixel).
double ClampIntegral(double x) {
    const double held = std::clamp(x, 0.0, 1.0);
    return 0.5 * held * held + std::max(x - 1, 0.0);
}

}  // namespace

bool TCoverageRasterizer::SetGrid(std::span<const TSubPixelPoint> points, double margin) {
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (const TSubPixelPoint& p : points)
        if (Finite(p)) {
            minX = std::min(minX, p.X), maxX = std::max(maxX, p.X);
            minY = std::min(minY, p.Y), maxY = std::max(maxY, p.Y);
        }
    if (!(minX <= maxX)) return false;
    grid.Left = std::max(FloorWithin(minX - margin, target.Width), 0);
    grid.Right = std::min(FloorWithin(maxX + margin, target.Width) + 1, target.Width);
    grid.Top = std::max(FloorWithin(minY - margin, target.Height), 0);
    grid.Bottom = std::min(FloorWithin(maxY + margin, target.Height) + 1, target.Height);
    if (grid.Left >= grid.Right || grid.Top >= grid.Bottom) return false;
    grid.Stride = grid.Right - grid.Left + 2;
    // The cells are all zero between calls; growing adds zeros.
    const auto needed = static_cast<std::size_t>(grid.Stride) * static_cast<std::size_t>(grid.Bottom - grid.Top);
    if (cells.size() < needed) {
        cells.resize(needed);
        strokeCells.resize(needed);
    }
    return true;
}

auto TCoverageRasterizer::AddToGrid() {
    // The grid's layout in locals: the stores into the cells could otherwise
    // alias the grid's fields, which would then be read again for every pixel.
    float* const cellsData = strokeCells.data();
    const std::size_t stride = static_cast<std::size_t>(grid.Stride);
    const int left = grid.Left, top = grid.Top;
    return [=](int x, int y, double coverage) {
        cellsData[static_cast<std::size_t>(y - top) * stride + static_cast<std::size_t>(x - left)] +=
            static_cast<float>(coverage);
    };
}

void TCoverageRasterizer::FillPolygon(std::span<const TSubPixelPoint> points, std::span<const int> ringStarts,
                                      std::uint32_t color, int opacity) {
    if (opacity <= 0 || points.size() < 3 || !SetGrid(points, 0)) return;
    for (std::size_t r = 0; r < ringStarts.size(); ++r) {
        const auto first = static_cast<std::size_t>(ringStarts[r]);
        const std::size_t last =
            r + 1 < ringStarts.size() ? static_cast<std::size_t>(ringStarts[r + 1]) : points.size();
        if (first >= last || last > points.size()) continue;
        for (std::size_t i = first; i < last; ++i) AccumulateEdge(points[i], points[i + 1 < last ? i + 1 : first]);
    }
    Resolve<true, false>(color, std::min(opacity, Opaque), 0);
}

void TCoverageRasterizer::DrawPolygon(std::span<const TSubPixelPoint> points, std::span<const int> ringStarts,
                                      std::uint32_t fill, int opacity, std::uint32_t line) {
    // Room for the outline's half width across a diagonal.
    if (points.empty() || !SetGrid(points, StripReach(1))) return;
    const bool filled = opacity > 0 && points.size() >= 3;
    for (std::size_t r = 0; r < ringStarts.size(); ++r) {
        const auto first = static_cast<std::size_t>(ringStarts[r]);
        const std::size_t last =
            r + 1 < ringStarts.size() ? static_cast<std::size_t>(ringStarts[r + 1]) : points.size();
        if (first >= last || last > points.size()) continue;
        if (filled)
            for (std::size_t i = first; i < last; ++i) AccumulateEdge(points[i], points[i + 1 < last ? i + 1 : first]);
        Stroke(points.subspan(first, last - first), true, 1, grid, AddToGrid());
    }
    if (filled)
        Resolve<true, true>(fill, std::min(opacity, Opaque), line);
    else
        Resolve<false, true>(fill, 0, line);
}

void TCoverageRasterizer::AccumulateEdge(TSubPixelPoint a, TSubPixelPoint b) {
    const double top = grid.Top, bottom = grid.Bottom, left = grid.Left, right = grid.Right;
    // Most edges lie in the grid (the polygon's box, unless the image cuts it).
    if (std::min(a.X, b.X) >= left && std::max(a.X, b.X) <= right && std::min(a.Y, b.Y) >= top &&
        std::max(a.Y, b.Y) <= bottom) {
        AccumulateInside(a.X - left, a.Y - top, b.X - left, b.Y - top);
        return;
    }
    if (!Finite(a) || !Finite(b) || a.Y == b.Y) return;
    if (std::max(a.Y, b.Y) <= top || std::min(a.Y, b.Y) >= bottom) return;
    // The stretch of the edge within the grid's rows, as parameters of a-b.
    const double dx = b.X - a.X, dy = b.Y - a.Y;
    const double tTop = (top - a.Y) / dy, tBottom = (bottom - a.Y) / dy;
    const double t0 = std::max(0.0, std::min(tTop, tBottom)), t1 = std::min(1.0, std::max(tTop, tBottom));
    if (!(t0 < t1)) return;
    // Cut where it crosses the grid's left and right sides: a piece left of
    // the grid sweeps its rows wholly, as if it ran down the left side; a
    // piece right of it covers nothing in the grid (it lands in the spare
    // cells, which are never read).
    double cuts[4] = {t0, 0, 0, 0};
    std::size_t count = 1;
    if (dx != 0) {
        double tLeft = (left - a.X) / dx, tRight = (right - a.X) / dx;
        if (tLeft > tRight) std::swap(tLeft, tRight);
        if (tLeft > t0 && tLeft < t1) cuts[count++] = tLeft;
        if (tRight > t0 && tRight < t1) cuts[count++] = tRight;
    }
    cuts[count++] = t1;
    const auto at = [&](double t) {
        const double x = t == 0 ? a.X : t == 1 ? b.X : a.X + t * dx;
        const double y = t == 0 ? a.Y : t == 1 ? b.Y : a.Y + t * dy;
        return TSubPixelPoint{std::clamp(x, left, right) - left, std::clamp(y, top, bottom) - top};
    };
    TSubPixelPoint from = at(cuts[0]);
    for (std::size_t k = 1; k < count; ++k) {
        const TSubPixelPoint to = at(cuts[k]);
        AccumulateInside(from.X, from.Y, to.X, to.Y);
        from = to;
    }
}

void TCoverageRasterizer::AccumulateInside(double x0, double y0, double x1, double y1) {
    if (y0 == y1) return;
    double direction = 1;
    if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
        direction = -1;
    }
    const double columns = grid.Right - grid.Left;
    const int rows = grid.Bottom - grid.Top;
    const double dxdy = (x1 - x0) / (y1 - y0);
    double x = x0;
    const int yEnd = std::min(rows, static_cast<int>(std::ceil(y1)));
    // Per row, the area between the edge and the row's right end goes into
    // the cells the edge passes, so that a running sum along the row gives
    // each cell's covered share.
    for (int y = static_cast<int>(y0); y < yEnd; ++y) {
        float* row = cells.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(grid.Stride);
        const double dy = std::min(y + 1.0, y1) - std::max(static_cast<double>(y), y0);
        const double xNext = x + dxdy * dy;
        const double d = dy * direction;
        const double xl = std::clamp(std::min(x, xNext), 0.0, columns);
        const double xr = std::clamp(std::max(x, xNext), 0.0, columns);
        const double xlFloor = std::floor(xl);
        const int il = static_cast<int>(xlFloor);
        const int ir = static_cast<int>(std::ceil(xr));
        if (ir <= il + 1) {
            // Within one cell: the share right of its mean x.
            const double mean = std::clamp(0.5 * (x + xNext), 0.0, columns) - xlFloor;
            row[il] += static_cast<float>(d - d * mean);
            row[il + 1] += static_cast<float>(d * mean);
        } else {
            const double s = 1 / (xr - xl);
            const double fl = xl - xlFloor;
            const double first = 0.5 * s * (1 - fl) * (1 - fl);
            const double fr = xr - ir + 1;
            const double lastShare = 0.5 * s * fr * fr;
            row[il] += static_cast<float>(d * first);
            if (ir == il + 2) {
                row[il + 1] += static_cast<float>(d * (1 - first - lastShare));
            } else {
                const double second = s * (1.5 - fl);
                row[il + 1] += static_cast<float>(d * (second - first));
                for (int i = il + 2; i < ir - 1; ++i) row[i] += static_cast<float>(d * s);
                const double beforeLast = second + (ir - il - 3) * s;
                row[ir - 1] += static_cast<float>(d * (1 - beforeLast - lastShare));
            }
            row[ir] += static_cast<float>(d * lastShare);
        }
        x = xNext;
    }
}

template <bool Filled, bool Stroked>
void TCoverageRasterizer::Resolve(std::uint32_t fill, int opacity, std::uint32_t line) {
    const int columns = grid.Right - grid.Left;
    const auto blend = [](std::uint32_t& pixel, std::uint32_t color, float weight) {
        const auto alpha = static_cast<unsigned>(weight + 0.5f);
        if (alpha >= Opaque)
            pixel = color;
        else if (alpha > 0)
            pixel = BlendPixel(pixel, color, alpha);
    };
    for (int y = grid.Top; y < grid.Bottom; ++y) {
        const std::size_t offset = static_cast<std::size_t>(y - grid.Top) * static_cast<std::size_t>(grid.Stride);
        float* area = cells.data() + offset;
        float* stroke = strokeCells.data() + offset;
        std::uint32_t* pixels = target.Pixels + y * target.Stride + grid.Left;
        float sum = 0;
        for (int i = 0; i < columns; ++i) {
            if (Filled) {
                // Outside the shape (most cells of a small one's box) nothing changes.
                if (sum != 0 || area[i] != 0) {
                    sum += area[i];
                    area[i] = 0;
                    blend(pixels[i], fill, EvenOdd(sum) * static_cast<float>(opacity));
                }
            }
            if (Stroked && stroke[i] != 0) {
                blend(pixels[i], line, std::min(stroke[i], 1.0f) * Opaque);
                stroke[i] = 0;
            }
        }
        if (Filled) area[columns] = area[columns + 1] = 0;
    }
}

template <class TAdd>
void TCoverageRasterizer::Stroke(std::span<const TSubPixelPoint> points, bool closed, double width, const TGrid& bounds,
                                 TAdd&& add) {
    const double reach = width + 2;
    const double minU = -reach, minV = -reach, maxU = target.Width + reach, maxV = target.Height + reach;
    const auto segment = [&](TSubPixelPoint a, TSubPixelPoint b) {
        // A point is a square of the width.
        if (a == b) a.X -= width / 2, b.X += width / 2;
        // Checked first: std::min and std::max pass a NaN in their second
        // argument over, so the box test below would let it through.
        if (!Finite(a) || !Finite(b)) return;
        // Most segments lie near the image; the rest are cut to it.
        if (!(std::min(a.X, b.X) >= minU && std::max(a.X, b.X) <= maxU && std::min(a.Y, b.Y) >= minV &&
              std::max(a.Y, b.Y) <= maxV)) {
            if (!ClipSegmentToBox(a.X, a.Y, b.X, b.Y, minU, minV, maxU, maxV)) return;
            // Ends near the largest doubles overflow the clip's arithmetic
            // (their difference is infinite), which leaves NaN, and ends far
            // out come back only as near as rounding allows: the strips'
            // integer conversions need them in the box.
            if (!Finite(a) || !Finite(b)) return;
            a = {std::clamp(a.X, minU, maxU), std::clamp(a.Y, minV, maxV)};
            b = {std::clamp(b.X, minU, maxU), std::clamp(b.Y, minV, maxV)};
        }
        if (std::abs(b.X - a.X) >= std::abs(b.Y - a.Y)) {
            if (a.X != b.X)
                Strip<true>(a.X, a.Y, b.X, b.Y, width, bounds.Left, bounds.Right, bounds.Top, bounds.Bottom, add);
        } else {
            Strip<false>(a.Y, a.X, b.Y, b.X, width, bounds.Top, bounds.Bottom, bounds.Left, bounds.Right,
                         [&](int v, int u, double coverage) { add(u, v, coverage); });
        }
    };
    if (points.size() == 1) segment(points[0], points[0]);
    for (std::size_t i = 0; i + 1 < points.size(); ++i) segment(points[i], points[i + 1]);
    if (closed && points.size() > 2 && !(points.back() == points.front())) segment(points.back(), points.front());
}

template <bool XMajor, class TAdd>
void TCoverageRasterizer::Strip(double u0, double v0, double u1, double v1, double width, int uLow, int uHigh, int vLow,
                                int vHigh, TAdd&& add) {
    // u runs along the major axis; each column of it holds a cross-section
    // of the strip width / cos(angle) tall, centred on the line. The ends
    // lie within a few pixels of the image, so the floors below are exact.
    if (u0 > u1) {
        std::swap(u0, u1);
        std::swap(v0, v1);
    }
    const auto floor = [](double x) {
        const int truncated = static_cast<int>(x);
        return truncated - (x < truncated);
    };
    const double slope = (v1 - v0) / (u1 - u0);
    const double thickness = width * std::sqrt(1 + slope * slope);
    const double inverseSlope = slope != 0 ? 1 / slope : 0;
    const int iEnd = std::min(floor(u1), uHigh - 1);
    for (int i = std::max(floor(u0), uLow); i <= iEnd; ++i) {
        const double lo = std::max(u0, static_cast<double>(i)), hi = std::min(u1, i + 1.0);
        if (!(hi > lo)) continue;
        // The strip's top edge runs from topLo to topLo + rise across the
        // column's piece, its bottom edge thickness below. A row's share is
        // the integral of the strip's overlap with it along the piece: exact
        // for straight edges, so the pieces of a column cut at a vertex add
        // up to what the whole column would hold.
        const double rise = slope * (hi - lo);
        const double topLo = v0 + (lo - u0) * slope - thickness / 2;
        const int jBegin = std::max(floor(std::min(topLo, topLo + rise)), vLow);
        const int jEnd = std::min(floor(std::max(topLo, topLo + rise) + thickness), vHigh - 1);
        if (std::abs(rise) > 1e-9) {
            // The piece's length times the mean overlap: (hi - lo) / rise,
            // which is 1 / slope for every piece.
            for (int j = jBegin; j <= jEnd; ++j) {
                const double top = topLo - j, bottom = top + thickness;
                const double covered = (ClampIntegral(bottom + rise) - ClampIntegral(bottom) -
                                        ClampIntegral(top + rise) + ClampIntegral(top)) *
                                       inverseSlope;
                if (covered > 0) add(i, j, covered);
            }
        } else {
            // Level across the piece: the overlap at its middle.
            const double middle = topLo + rise / 2;
            for (int j = jBegin; j <= jEnd; ++j) {
                const double covered =
                    (hi - lo) * (std::clamp(middle + thickness - j, 0.0, 1.0) - std::clamp(middle - j, 0.0, 1.0));
                if (covered > 0) add(i, j, covered);
            }
        }
    }
}

void TCoverageRasterizer::DrawPolyline(std::span<const TSubPixelPoint> points, bool closed, std::uint32_t color,
                                       double width) {
    if (points.empty() || !(width > 0) || !SetGrid(points, StripReach(width))) return;
    // A polyline whose box is small (most, at most zooms) sums its coverage
    // in the grid; a long one in cells over the whole image, resolving only
    // the pixels it touched.
    constexpr long long GridLimit = 1 << 16;
    if (static_cast<long long>(grid.Stride) * (grid.Bottom - grid.Top) <= GridLimit) {
        Stroke(points, closed, width, grid, AddToGrid());
        Resolve<false, true>(0, 0, color);
        return;
    }
    if (!imageCells) {
        imageCells.reset(static_cast<float*>(std::calloc(
            static_cast<std::size_t>(target.Stride) * static_cast<std::size_t>(target.Height), sizeof(float))));
        if (!imageCells) throw std::bad_alloc();
    }
    Stroke(points, closed, width, grid, [&](int x, int y, double coverage) {
        const std::size_t index =
            static_cast<std::size_t>(y) * static_cast<std::size_t>(target.Stride) + static_cast<std::size_t>(x);
        if (imageCells[index] == 0) touched.push_back(index);
        imageCells[index] += static_cast<float>(coverage);
    });
    ResolveTouched(color);
}

void TCoverageRasterizer::DrawSegment(TSubPixelPoint a, TSubPixelPoint b, std::uint32_t color, double width) {
    const TSubPixelPoint ends[] = {a, b};
    DrawPolyline(ends, false, color, width);
}

void TCoverageRasterizer::ResolveTouched(std::uint32_t color) {
    for (const std::size_t index : touched) {
        const float coverage = std::min(imageCells[index], 1.0f);
        imageCells[index] = 0;
        const auto alpha = static_cast<unsigned>(coverage * Opaque + 0.5f);
        std::uint32_t& pixel = target.Pixels[index];
        pixel = alpha >= Opaque ? color : BlendPixel(pixel, color, alpha);
    }
    touched.clear();
}

void TCoverageRasterizer::FillDisc(TSubPixelPoint centre, double diameter, std::uint32_t color) {
    if (!Finite(centre) || !(diameter > 0)) return;
    const double radius = diameter / 2;
    const int x0 = std::max(FloorWithin(centre.X - radius - 1, target.Width), 0);
    const int x1 = std::min(FloorWithin(centre.X + radius + 1, target.Width), target.Width - 1);
    const int y0 = std::max(FloorWithin(centre.Y - radius - 1, target.Height), 0);
    const int y1 = std::min(FloorWithin(centre.Y + radius + 1, target.Height), target.Height - 1);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            // The share of the pixel inside the circle, as far as the
            // distance of its centre from the edge tells.
            const double distance = std::hypot(x + 0.5 - centre.X, y + 0.5 - centre.Y);
            const double coverage = std::clamp(radius + 0.5 - distance, 0.0, 1.0);
            const auto alpha = static_cast<unsigned>(coverage * Opaque + 0.5);
            if (alpha == 0) continue;
            std::uint32_t& pixel = target.Pixels[y * target.Stride + x];
            pixel = alpha >= Opaque ? color : BlendPixel(pixel, color, alpha);
        }
}

}  // namespace Orvex
