#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "map/TMap.h"
#include "map/canvas/TCoverageRasterizer.h"
#include "map/canvas/TRasterizer.h"
#include "map/canvas/TShapeLayer.h"
#include "map/canvas/TViewTransform.h"

namespace Orvex {

// Marks a shape without a colour of its own: it takes its layer's.
inline constexpr TMapColor NoShapeColor = 0xFFFFFFFF;

// Colours a layer is drawn with, all 0x00BBGGRR. ShapeFill and ShapeLine
// are empty or hold one entry per shape, NoShapeColor where the layer's
// colour applies.
struct TLayerStyle {
    TMapColor Fill = 0x00C8D0D4;
    TMapColor Line = 0x00000000;
    TMapColor Point = 0x000000FF;
    std::vector<TMapColor> ShapeFill;
    std::vector<TMapColor> ShapeLine;
    // Diameter of the round dot a point is drawn as, in pixels (1 to MaxPointSize).
    int PointSize = 5;
    static constexpr int MaxPointSize = 255;
};

struct TRenderOptions {
    // Skip shapes outside the view, draw a shape that fits in one pixel as
    // that pixel, and merge consecutive vertices that fall in the same pixel.
    // The image is the same as without; only the work differs.
    bool LevelOfDetail = true;
    // Blend the edges of every shape by the share of each pixel it covers,
    // from vertices in fractions of a pixel. With antialiasing, level of
    // detail only skips shapes outside the view.
    bool Antialiased = false;
    // Opacity of polygon fills in percent (0 to 100); outlines stay opaque.
    int FillOpacity = 100;
};

// 0x00BBGGRR to the target's 0xFFRRGGBB.
[[nodiscard]] constexpr std::uint32_t ToPixelColor(TMapColor color) {
    return 0xFF000000u | (color & 0xFFu) << 16 | (color & 0xFF00u) | (color >> 16 & 0xFFu);
}

// Draws layers into a raster target through a view: polygons filled and
// outlined, lines, points as round dots, each shape in its own colour or its
// layer's, in file order. A line or point with a line colour of its own is a
// picked one and stands out: the line PickedLineWidth pixels wide, the point
// PickedPointGrowth pixels larger. One renderer serves one drawing of the image.
class TLayerRenderer {
public:
    static constexpr int PickedLineWidth = 3;
    static constexpr int PickedPointGrowth = 4;

    TLayerRenderer(TRasterTarget target, const TViewTransform& view, TRenderOptions options = {});

    void Draw(const TShapeLayer& layer, const TLayerStyle& style);

private:
    void DrawShape(const TShapeLayer& layer, int shape, std::uint32_t fill, std::uint32_t line, int pointSize,
                   bool picked);
    void DrawLineShape(const TShapeLayer& layer, int shape, std::uint32_t line, bool clip, bool picked);
    void DrawSmoothShape(const TShapeLayer& layer, int shape, std::uint32_t fill, std::uint32_t line, int pointSize,
                         bool clip, bool picked);
    // Turns the shape's parts into pixel rings or paths in points/starts,
    // clipped to the guard band around the image when they reach beyond it.
    void ToPixels(const TShapeLayer& layer, int shape, bool clip);
    // The same in fractions of a pixel, every vertex kept, into subPoints/starts.
    void ToSubPixels(const TShapeLayer& layer, int shape, bool clip);
    // The part's pixel positions in clipIn (u, v pairs), clipped to the
    // guard band around the image.
    void ClipPart(std::span<const TMapPoint> part);
    // A map x or y as a pixel position (pixel centres at whole numbers plus
    // one half), held within a safe distance of the image.
    [[nodiscard]] double PixelU(double x) const;
    [[nodiscard]] double PixelV(double y) const;

    TRasterTarget target;
    TViewTransform view;
    TRenderOptions options;
    TRasterizer rasterizer;
    TCoverageRasterizer smooth;
    int fillOpacity = 256;
    // Pixels per degree of latitude and of longitude.
    double inverseScale = 1;
    double inverseScaleX = 1;
    bool usable = true;
    std::vector<TPixelPoint> points;
    std::vector<TSubPixelPoint> subPoints;
    std::vector<int> starts;
    std::vector<int> candidates;
    std::vector<double> clipIn, clipOut;
};

}  // namespace Orvex
