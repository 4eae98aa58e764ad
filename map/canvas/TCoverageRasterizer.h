#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "map/canvas/TRasterizer.h"

namespace Orvex {

// A position in pixels with its fraction: pixel (i, j) covers the square
// from (i, j) to (i + 1, j + 1), so its centre lies at (i + 0.5, j + 0.5).
struct TSubPixelPoint {
    double X = 0;
    double Y = 0;
    [[nodiscard]] bool operator==(const TSubPixelPoint&) const = default;
};

// Draws with antialiasing into a raster target: each pixel is blended with
// the colour by the share of its area that the shape covers. Polygons by the
// exact covered area (signed-area accumulation over the polygon's box, even-
// odd rule), lines as strips of a given width, points as round dots. Any
// coordinates are safe, infinities and NaN included: nothing is ever written
// outside the image. Keeps its buffers between calls, so one rasterizer
// serves a whole drawing without allocating per shape.
//
// A shape's coverage is summed in cells over its box before any pixel is
// blended, so that where two segments of a line meet, or a polygon's fill
// meets its outline, each pixel is blended once per colour: blending two
// halves of a pixel one after the other would cover only three quarters of it.
class TCoverageRasterizer {
public:
    // Opacity as a weight out of Opaque.
    static constexpr int Opaque = 256;

    explicit TCoverageRasterizer(TRasterTarget target) : target(target) {}

    // Fills the area inside the rings by the even-odd rule over all rings
    // (holes stay empty), blended with opacity (0 to Opaque). Rings close by
    // themselves; ringStarts holds the index of each ring's first point.
    void FillPolygon(std::span<const TSubPixelPoint> points, std::span<const int> ringStarts, std::uint32_t color,
                     int opacity = Opaque);
    // The same, then each ring outlined one pixel wide in line, opaque.
    void DrawPolygon(std::span<const TSubPixelPoint> points, std::span<const int> ringStarts, std::uint32_t fill,
                     int opacity, std::uint32_t line);
    // The segments between consecutive points as a strip width pixels wide
    // centred on them; closed adds the segment back to the first. A single
    // point is drawn as a square of that width.
    void DrawPolyline(std::span<const TSubPixelPoint> points, bool closed, std::uint32_t color, double width = 1);
    void DrawSegment(TSubPixelPoint a, TSubPixelPoint b, std::uint32_t color, double width = 1);
    // A round dot of the diameter centred on centre.
    void FillDisc(TSubPixelPoint centre, double diameter, std::uint32_t color);

private:
    // The cells of a shape's box in the image: columns Left .. Right - 1,
    // rows Top .. Bottom - 1.
    struct TGrid {
        int Left = 0, Top = 0, Right = 0, Bottom = 0;
        int Stride = 0;  // cells a row: the columns and two spare ones
    };

    // Copies the points to bends and bendStarts without the vertices that
    // lie on the straight segment between their neighbours: drawn or not,
    // they change no pixel's coverage by a step, and every vertex costs an
    // edge and a strip (straight roads and block sides keep a vertex at
    // every crossing). The first and last point of each ring stay.
    void KeepBends(std::span<const TSubPixelPoint> points, std::span<const int> ringStarts);
    // Sets the grid to the box of the points widened by margin and cut to
    // the image; false when nothing of it is in the image.
    bool SetGrid(std::span<const TSubPixelPoint> points, double margin);
    // A function (x, y, coverage) that adds to the line's cells of the grid
    // as it is now.
    auto AddToGrid();
    // Adds the signed area that the edge a-b sweeps to the fill cells, after
    // cutting it to the grid's rows and columns.
    void AccumulateEdge(TSubPixelPoint a, TSubPixelPoint b);
    // Adds an edge that lies in the grid (cell coordinates).
    void AccumulateInside(double x0, double y0, double x1, double y1);
    // Adds the strips of the segments to the coverage through add(x, y,
    // coverage), for the pixels in columns left .. right - 1 and rows
    // top .. bottom - 1.
    template <class TAdd>
    void Stroke(std::span<const TSubPixelPoint> points, bool closed, double width, const TGrid& bounds, TAdd&& add);
    template <bool XMajor, class TAdd>
    void Strip(double u0, double v0, double u1, double v1, double width, int uLow, int uHigh, int vLow, int vHigh,
               TAdd&& add);
    // Turns the grid's cells into coverage row by row, blends the fill and
    // then the line over each pixel, and clears the cells.
    template <bool Filled, bool Stroked>
    void Resolve(std::uint32_t fill, int opacity, std::uint32_t line);
    // Blends the coverage of the image-wide cells, each pixel once, and clears it.
    void ResolveTouched(std::uint32_t color);

    TRasterTarget target;
    std::vector<TSubPixelPoint> bends;
    std::vector<int> bendStarts;
    TGrid grid;
    // Per cell of the grid: the fill's accumulated area and the line's coverage.
    std::vector<float> cells;
    std::vector<float> strokeCells;
    // A polyline too large for a grid of its box: its coverage per pixel of
    // the image (laid out as the target's pixels, Stride apart), and the
    // pixels that hold any.
    // Taken from calloc, which hands large blocks over as fresh zero pages:
    // only the pages a long line touches are ever written.
    struct TFree {
        void operator()(float* cells) const { std::free(cells); }
    };
    std::unique_ptr<float[], TFree> imageCells;
    std::vector<std::size_t> touched;
};

// The colour over the pixel with weight alpha (0 to TCoverageRasterizer::Opaque).
[[nodiscard]] inline std::uint32_t BlendPixel(std::uint32_t pixel, std::uint32_t color, unsigned alpha) {
    const unsigned rest = TCoverageRasterizer::Opaque - alpha;
    const std::uint32_t redBlue = ((color & 0xFF00FFu) * alpha + (pixel & 0xFF00FFu) * rest) >> 8 & 0xFF00FFu;
    const std::uint32_t green = ((color & 0x00FF00u) * alpha + (pixel & 0x00FF00u) * rest) >> 8 & 0x00FF00u;
    return 0xFF000000u | redBlue | green;
}

}  // namespace Orvex
