#include "map/canvas/TCoverageRasterizer.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "map/canvas/SegmentClip.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
        // a is positive: truncation is its floor (and cheaper than
        // std::floor without SSE4.1).
        a -= 2 * static_cast<float>(static_cast<int>(a * 0.5f));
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
    const double held = std::min(std::max(x, 0.0), 1.0);
    return 0.5 * held * held + std::max(x - 1, 0.0);
}

// Whether b lies on the segment from a to c, to within a 1024th of a pixel:
// leaving it out moves no pixel's coverage by more than that, a quarter of
// the 8-bit step. A run of at most MaxStraightRun such vertices is left out
// in a row, each measured against the segment that replaces it and its
// predecessors, so together they stray at most four times as far.
constexpr double StraightTolerance = 1.0 / 1024;
constexpr int MaxStraightRun = 4;

bool OnSegment(const TSubPixelPoint& a, const TSubPixelPoint& b, const TSubPixelPoint& c) {
    const double ux = c.X - a.X, uy = c.Y - a.Y, vx = b.X - a.X, vy = b.Y - a.Y;
    const double length2 = ux * ux + uy * uy;
    const double along = ux * vx + uy * vy;
    const double across = ux * vy - uy * vx;
    // A segment of no length (a spike out and back) keeps its tip; NaN and
    // lengths whose squares would overflow fail the comparisons.
    return length2 > 0 && length2 < 1e30 && along >= 0 && along <= length2 &&
           across * across <= StraightTolerance * StraightTolerance * length2;
}

#if defined(__SSE2__)
// Four cells at a time (SSE2 is part of every x86-64), with the same
// arithmetic as the scalar path: BlendPixel's per-channel sums fit 16-bit
// lanes exactly, since c * a + p * (256 - a) is at most 255 * 256.
namespace Four {

// The colour over four pixels with weights 0 to Opaque (32-bit lanes):
// a weight of Opaque gives the colour itself, 0 leaves the pixel as it is.
__m128i Blend(__m128i pixels, __m128i color, __m128i alpha) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i alpha16 = _mm_packs_epi32(alpha, alpha);
    const __m128i pairs = _mm_unpacklo_epi16(alpha16, alpha16);
    const __m128i alphaLow = _mm_unpacklo_epi32(pairs, pairs), alphaHigh = _mm_unpackhi_epi32(pairs, pairs);
    const __m128i full = _mm_set1_epi16(TCoverageRasterizer::Opaque);
    const auto channels = [&](__m128i pixel, __m128i colour, __m128i a) {
        const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(colour, a), _mm_mullo_epi16(pixel, _mm_sub_epi16(full, a)));
        return _mm_srli_epi16(sum, 8);
    };
    const __m128i colourLow = _mm_unpacklo_epi8(color, zero);
    const __m128i low = channels(_mm_unpacklo_epi8(pixels, zero), colourLow, alphaLow);
    const __m128i high = channels(_mm_unpackhi_epi8(pixels, zero), colourLow, alphaHigh);
    const __m128i blended = _mm_or_si128(_mm_packus_epi16(low, high), _mm_set1_epi32(static_cast<int>(0xFF000000u)));
    const __m128i whole = _mm_cmpgt_epi32(alpha, _mm_set1_epi32(TCoverageRasterizer::Opaque - 1));
    const __m128i none = _mm_cmpeq_epi32(alpha, zero);
    const __m128i kept = _mm_or_si128(_mm_and_si128(none, pixels), _mm_andnot_si128(none, blended));
    return _mm_or_si128(_mm_and_si128(whole, color), _mm_andnot_si128(whole, kept));
}

// The running sum of four cells after carry, in each lane, and the total
// broadcast into carry.
__m128 RunningSum(__m128 cells, __m128& carry) {
    cells = _mm_add_ps(cells, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(cells), 4)));
    cells = _mm_add_ps(cells, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(cells), 8)));
    cells = _mm_add_ps(cells, carry);
    carry = _mm_shuffle_ps(cells, cells, _MM_SHUFFLE(3, 3, 3, 3));
    return cells;
}

// EvenOdd on four sums: |a| folded by 2 into 0 .. 1.
__m128 EvenOdd(__m128 area) {
    const __m128 a = _mm_andnot_ps(_mm_set1_ps(-0.0f), area);
    const __m128 pairs = _mm_cvtepi32_ps(_mm_cvttps_epi32(_mm_mul_ps(a, _mm_set1_ps(0.5f))));
    const __m128 folded = _mm_sub_ps(a, _mm_add_ps(pairs, pairs));
    return _mm_min_ps(folded, _mm_sub_ps(_mm_set1_ps(2.0f), folded));
}

// Weights: share * scale + 0.5, truncated.
__m128i Weight(__m128 share, __m128 scale) {
    return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(share, scale), _mm_set1_ps(0.5f)));
}

}  // namespace Four
#endif

}  // namespace

void TCoverageRasterizer::KeepBends(std::span<const TSubPixelPoint> points, std::span<const int> ringStarts) {
    bends.clear();
    bendStarts.clear();
    for (std::size_t r = 0; r < ringStarts.size(); ++r) {
        const auto first = static_cast<std::size_t>(ringStarts[r]);
        const std::size_t last =
            r + 1 < ringStarts.size() ? static_cast<std::size_t>(ringStarts[r + 1]) : points.size();
        if (first >= last || last > points.size()) continue;
        bendStarts.push_back(static_cast<int>(bends.size()));
        bends.push_back(points[first]);
        int run = 0;
        for (std::size_t i = first + 1; i + 1 < last; ++i) {
            if (run < MaxStraightRun && OnSegment(bends.back(), points[i], points[i + 1])) {
                ++run;
                continue;
            }
            bends.push_back(points[i]);
            run = 0;
        }
        if (last - first > 1) bends.push_back(points[last - 1]);
    }
}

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
    KeepBends(points, ringStarts);
    for (std::size_t r = 0; r < bendStarts.size(); ++r) {
        const auto first = static_cast<std::size_t>(bendStarts[r]);
        const std::size_t last = r + 1 < bendStarts.size() ? static_cast<std::size_t>(bendStarts[r + 1]) : bends.size();
        for (std::size_t i = first; i < last; ++i) AccumulateEdge(bends[i], bends[i + 1 < last ? i + 1 : first]);
    }
    Resolve<true, false>(color, std::min(opacity, Opaque), 0);
}

void TCoverageRasterizer::DrawPolygon(std::span<const TSubPixelPoint> points, std::span<const int> ringStarts,
                                      std::uint32_t fill, int opacity, std::uint32_t line) {
    // Room for the outline's half width across a diagonal.
    if (points.empty() || !SetGrid(points, StripReach(1))) return;
    const bool filled = opacity > 0 && points.size() >= 3;
    KeepBends(points, ringStarts);
    for (std::size_t r = 0; r < bendStarts.size(); ++r) {
        const auto first = static_cast<std::size_t>(bendStarts[r]);
        const std::size_t last = r + 1 < bendStarts.size() ? static_cast<std::size_t>(bendStarts[r + 1]) : bends.size();
        if (filled)
            for (std::size_t i = first; i < last; ++i) AccumulateEdge(bends[i], bends[i + 1 < last ? i + 1 : first]);
        Stroke(std::span<const TSubPixelPoint>(bends).subspan(first, last - first), true, 1, grid, AddToGrid());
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
    // The positions here are cell coordinates, 0 or more: truncation gives
    // their floors, without std::floor's slow path on the base instruction set.
    const auto ceiling = [](double v) {
        const int truncated = static_cast<int>(v);
        return truncated + (truncated < v);
    };
    const auto within = [columns](double v) { return std::min(std::max(v, 0.0), columns); };
    const int yEnd = std::min(rows, ceiling(y1));
    // Per row, the area between the edge and the row's right end goes into
    // the cells the edge passes, so that a running sum along the row gives
    // each cell's covered share.
    for (int y = static_cast<int>(y0); y < yEnd; ++y) {
        float* row = cells.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(grid.Stride);
        const double dy = std::min(y + 1.0, y1) - std::max(static_cast<double>(y), y0);
        const double xNext = x + dxdy * dy;
        const double d = dy * direction;
        const double xl = within(std::min(x, xNext));
        const double xr = within(std::max(x, xNext));
        const int il = static_cast<int>(xl);
        const double xlFloor = il;
        const int ir = ceiling(xr);
        if (ir <= il + 1) {
            // Within one cell: the share right of its mean x.
            const double mean = within(0.5 * (x + xNext)) - xlFloor;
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
    const auto weight = [](float share) { return static_cast<unsigned>(share + 0.5f); };
    const auto blend = [](std::uint32_t pixel, std::uint32_t color, unsigned alpha) {
        return alpha >= Opaque ? color : alpha > 0 ? BlendPixel(pixel, color, alpha) : pixel;
    };
    for (int y = grid.Top; y < grid.Bottom; ++y) {
        const std::size_t offset = static_cast<std::size_t>(y - grid.Top) * static_cast<std::size_t>(grid.Stride);
        float* area = cells.data() + offset;
        float* stroke = strokeCells.data() + offset;
        std::uint32_t* pixels = target.Pixels + y * target.Stride + grid.Left;
        float sum = 0;
        int i = 0;
#if defined(__SSE2__)
        {
            const __m128i fillColor = _mm_set1_epi32(static_cast<int>(fill));
            const __m128i lineColor = _mm_set1_epi32(static_cast<int>(line));
            const __m128 opacityScale = _mm_set1_ps(static_cast<float>(opacity));
            const __m128 lineScale = _mm_set1_ps(static_cast<float>(Opaque));
            const __m128 zero = _mm_setzero_ps();
            __m128 carry = zero;
            for (; i + 4 <= columns; i += 4) {
                __m128i* const at = reinterpret_cast<__m128i*>(pixels + i);
                __m128i four = _mm_loadu_si128(at);
                if (Filled) {
                    const __m128 sums = Four::RunningSum(_mm_loadu_ps(area + i), carry);
                    _mm_storeu_ps(area + i, zero);
                    four = Four::Blend(four, fillColor, Four::Weight(Four::EvenOdd(sums), opacityScale));
                }
                if (Stroked) {
                    const __m128 covered = _mm_min_ps(_mm_loadu_ps(stroke + i), _mm_set1_ps(1.0f));
                    _mm_storeu_ps(stroke + i, zero);
                    four = Four::Blend(four, lineColor, Four::Weight(covered, lineScale));
                }
                _mm_storeu_si128(at, four);
            }
            sum = _mm_cvtss_f32(carry);
        }
#endif
        for (; i < columns; ++i) {
            unsigned fillAlpha = 0, lineAlpha = 0;
            // Outside the shape (most cells of a small one's box) nothing changes.
            if (Filled && (sum != 0 || area[i] != 0)) {
                sum += area[i];
                area[i] = 0;
                fillAlpha = weight(EvenOdd(sum) * static_cast<float>(opacity));
            }
            if (Stroked && stroke[i] != 0) {
                lineAlpha = weight(std::min(stroke[i], 1.0f) * Opaque);
                stroke[i] = 0;
            }
            // The line over the fill over the pixel; a line that covers the
            // pixel hides the fill.
            if (lineAlpha >= Opaque)
                pixels[i] = line;
            else if (fillAlpha > 0 || lineAlpha > 0)
                pixels[i] = blend(blend(pixels[i], fill, fillAlpha), line, lineAlpha);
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
                const double covered = (hi - lo) * (std::min(std::max(middle + thickness - j, 0.0), 1.0) -
                                                    std::min(std::max(middle - j, 0.0), 1.0));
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
    const int whole[] = {0};
    KeepBends(points, whole);
    points = bends;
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
