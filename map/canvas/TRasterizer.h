#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace Orvex {

// A pixel position; may lie a little outside the image.
struct TPixelPoint {
    int X = 0;
    int Y = 0;
    [[nodiscard]] bool operator==(const TPixelPoint&) const = default;
};

// A 32-bit image the rasterizer writes to: Height rows of Width pixels,
// rows Stride pixels apart. Pixels hold 0xAARRGGBB as Qt's RGB32 images do.
struct TRasterTarget {
    std::uint32_t* Pixels = nullptr;
    int Width = 0;
    int Height = 0;
    std::ptrdiff_t Stride = 0;
};

// Draws without antialiasing into a raster target: filled polygons, lines
// and squares, each clipped to the image. Any coordinates are safe: nothing
// is ever written outside the image. Lines are exact within 1,024 pixels
// of the image and cut there when they reach further; callers that draw far
// geometry clip it first so that the work stays small.
// Keeps its scratch buffers between calls, so one rasterizer serves a whole
// drawing without allocating per shape.
class TRasterizer {
public:
    explicit TRasterizer(TRasterTarget target) : target(target) {}

    // Fills the pixels whose centres lie inside the rings, by the even-odd
    // rule over all rings (holes stay empty). Vertices sit on pixel centres;
    // a centre on a left or top edge belongs to the polygon, one on a right
    // or bottom edge does not, so polygons that share edges neither overlap
    // nor leave gaps. Rings close by themselves. ringStarts holds the index
    // of each ring's first point. Below the full opacity of 256 the colour is
    // blended over the pixels by opacity / 256.
    void FillPolygon(std::span<const TPixelPoint> points, std::span<const int> ringStarts, std::uint32_t color,
                     int opacity = 256);
    // A one-pixel line from a to b, both ends included (Bresenham).
    void DrawLine(TPixelPoint a, TPixelPoint b, std::uint32_t color);
    // The segments between consecutive points; closed adds the segment back
    // to the first. A single point is drawn as one pixel.
    void DrawPolyline(std::span<const TPixelPoint> points, bool closed, std::uint32_t color);
    // Fills pixels x0 .. x1 - 1 of rows y0 .. y1 - 1.
    void FillRect(int x0, int y0, int x1, int y1, std::uint32_t color);
    // Fills the pixels of the size x size square at (x, y) whose centres lie
    // within the circle the square encloses: a round dot.
    void FillDot(int x, int y, int size, std::uint32_t color);
    void SetPixel(int x, int y, std::uint32_t color) {
        if (static_cast<unsigned>(x) < static_cast<unsigned>(target.Width) &&
            static_cast<unsigned>(y) < static_cast<unsigned>(target.Height))
            target.Pixels[y * target.Stride + x] = color;
    }

private:
    struct TEdge {
        int YTop = 0;     // first row the edge crosses
        int YBottom = 0;  // first row below it
        double XTop = 0;
        double Slope = 0;  // change of x per row
        [[nodiscard]] double XAt(int y) const { return XTop + (static_cast<double>(y) - YTop) * Slope; }
    };

    // Fills the spans between pairs of the sorted crossings of row y.
    void FillSpans(int y, std::uint32_t color);
    // Pixels x0 .. x1 - 1 of row y, clipped before.
    void FillRun(int y, int x0, int x1, std::uint32_t color);
    // A line whose pixels all lie in the image (Checked false) or may not.
    template <bool Checked>
    void Line(TPixelPoint a, TPixelPoint b, std::uint32_t color);

    TRasterTarget target;
    std::vector<TEdge> edges;
    std::vector<std::size_t> active;
    std::vector<double> crossings;
    int fillOpacity = 256;
};

}  // namespace Orvex
