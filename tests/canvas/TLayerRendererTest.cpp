#include <gtest/gtest.h>

#include <random>

#include "TTestSupport.h"
#include "canvas/TCanvasTestSupport.h"
#include "map/canvas/TLayerRenderer.h"

namespace Orvex {
namespace {

using Test::Rectangle;
using Test::TTempDir;
using Test::WriteTestLayer;

constexpr std::uint32_t Blank = 0xFFFFFFFF;

// A pixel buffer with its raster target.
struct TBuffer {
    TBuffer(int width, int height) : Width(width), Height(height), Pixels(std::size_t(width) * height, Blank) {}
    TRasterTarget Target() { return {Pixels.data(), Width, Height, Width}; }
    std::uint32_t At(int x, int y) const { return Pixels[std::size_t(y) * Width + x]; }
    int Count(std::uint32_t color) const { return static_cast<int>(std::count(Pixels.begin(), Pixels.end(), color)); }
    int Width, Height;
    std::vector<std::uint32_t> Pixels;
};

TEST(TRasterizerTest, PolygonsSharingEdgesNeitherOverlapNorLeaveGaps) {
    TBuffer buffer(20, 12);
    TRasterizer rasterizer(buffer.Target());
    const int oneRing[] = {0};
    // A square, the square to its right, and a triangle below both sharing their bottom edge.
    const TPixelPoint left[] = {{2, 2}, {6, 2}, {6, 6}, {2, 6}};
    const TPixelPoint right[] = {{6, 2}, {10, 2}, {10, 6}, {6, 6}};
    const TPixelPoint below[] = {{2, 6}, {10, 6}, {6, 10}};
    rasterizer.FillPolygon(left, oneRing, 1);
    rasterizer.FillPolygon(right, oneRing, 2);
    rasterizer.FillPolygon(below, oneRing, 3);
    EXPECT_EQ(buffer.Count(1), 16);
    EXPECT_EQ(buffer.Count(2), 16);
    // Centres on the left or top edge belong to the shape, on the right or bottom edge not.
    EXPECT_EQ(buffer.At(2, 2), 1u);
    EXPECT_EQ(buffer.At(6, 2), 2u);
    EXPECT_EQ(buffer.At(10, 2), Blank);
    EXPECT_EQ(buffer.At(5, 6), 3u);
    EXPECT_EQ(buffer.At(6, 10), Blank);
    for (int y = 2; y < 6; ++y)
        for (int x = 2; x < 10; ++x) EXPECT_NE(buffer.At(x, y), Blank) << x << "," << y;
}

TEST(TRasterizerTest, HolesStayEmptyAndEverythingIsClippedToTheImage) {
    TBuffer buffer(8, 8);
    TRasterizer rasterizer(buffer.Target());
    const TPixelPoint rings[] = {{-5, -5}, {20, -5}, {20, 20}, {-5, 20}, {2, 2}, {2, 5}, {5, 5}, {5, 2}};
    const int starts[] = {0, 4};
    rasterizer.FillPolygon(rings, starts, 7);
    EXPECT_EQ(buffer.Count(7), 64 - 9);
    EXPECT_EQ(buffer.At(3, 3), Blank);
    EXPECT_EQ(buffer.At(2, 5), 7u);

    rasterizer.DrawLine({-100, 3}, {100, 3}, 9);
    EXPECT_EQ(buffer.Count(9), 8);
    rasterizer.FillRect(-3, 6, 3, 50, 4);
    EXPECT_EQ(buffer.Count(4), 6);
}

// The rasterizer's lines (with their shortcuts for rows, columns and lines
// inside the image) hit the pixels of a plain Bresenham line clipped pixel
// by pixel.
TEST(TRasterizerTest, LinesMatchAPlainBresenhamLine) {
    std::mt19937 random(42);
    std::uniform_int_distribution<int> coordinate(-15, 45);
    for (int i = 0; i < 2000; ++i) {
        TPixelPoint a{coordinate(random), coordinate(random)}, b{coordinate(random), coordinate(random)};
        if (i % 4 == 0) b.Y = a.Y;
        if (i % 4 == 1) b.X = a.X;
        TBuffer drawn(30, 20), expected(30, 20);
        TRasterizer(drawn.Target()).DrawLine(a, b, 1);
        const int dx = std::abs(b.X - a.X), dy = -std::abs(b.Y - a.Y);
        const int sx = a.X < b.X ? 1 : -1, sy = a.Y < b.Y ? 1 : -1;
        for (int error = dx + dy;;) {
            if (a.X >= 0 && a.X < 30 && a.Y >= 0 && a.Y < 20) expected.Pixels[std::size_t(a.Y) * 30 + a.X] = 1;
            if (a.X == b.X && a.Y == b.Y) break;
            const int twice = 2 * error;
            if (twice >= dy) error += dy, a.X += sx;
            if (twice <= dx) error += dx, a.Y += sy;
        }
        ASSERT_EQ(drawn.Pixels, expected.Pixels) << "line " << i;
    }
}

class TLayerRendererTest : public ::testing::Test {
protected:
    // Renders the layers through view, with or without level of detail.
    TBuffer Render(const std::vector<const TShapeLayer*>& layers, const std::vector<TLayerStyle>& styles,
                   const TViewTransform& view, bool levelOfDetail, bool smooth = false) {
        TBuffer buffer(view.Width, view.Height);
        TLayerRenderer renderer(buffer.Target(), view, {.LevelOfDetail = levelOfDetail, .Antialiased = smooth});
        for (std::size_t i = 0; i < layers.size(); ++i) renderer.Draw(*layers[i], styles[i]);
        return buffer;
    }
    TTempDir dir;
};

TEST_F(TLayerRendererTest, ShapesSmallerThanAPixelAreDrawnAsOnePixelOfTheirOutline) {
    const TShapeLayer layer(
        WriteTestLayer(dir.Path() / "tiny", 'P', {{Rectangle(0.1, 0.1, 0.2, 0.2)}, {Rectangle(5, 5, 7, 7)}}));
    TLayerStyle style;
    style.Fill = 0x0000FF00;
    style.Line = 0x000000FF;
    // One map unit per pixel, either way, over (0, 0) - (10, 10).
    const TViewTransform view{.Left = 0, .Top = 10, .Scale = 1, .Width = 10, .Height = 10};
    const TBuffer image = Render({&layer}, {style}, view, true);
    EXPECT_EQ(image.At(0, 9), ToPixelColor(style.Line));
    // The square covers pixels 5..7 x 3..5: its outline all round, its fill inside.
    EXPECT_EQ(image.At(6, 4), ToPixelColor(style.Fill));
    EXPECT_EQ(image.At(5, 3), ToPixelColor(style.Line));
    EXPECT_EQ(image.At(7, 5), ToPixelColor(style.Line));
    EXPECT_EQ(image.At(3, 3), Blank);
}

TEST_F(TLayerRendererTest, FarGeometryIsClippedWithoutChangingWhatShows) {
    // Deep inside a large polygon crossed by a long line.
    const TShapeLayer land(WriteTestLayer(dir.Path() / "land", 'P', {{Rectangle(-50, -50, 50, 50)}}));
    const TShapeLayer road(WriteTestLayer(dir.Path() / "road", 'L', {{{{-60, 0.0000005}, {60, 0.0000005}}}}));
    TLayerStyle landStyle, roadStyle;
    landStyle.Fill = 0x00123456;
    roadStyle.Line = 0x00ABCDEF;
    const auto view = TViewTransform::Fit({-0.00001, -0.00001, 0.00001, 0.00001}, 40, 40);
    const TBuffer image = Render({&land, &road}, {landStyle, roadStyle}, view, true);
    EXPECT_EQ(image.Count(ToPixelColor(roadStyle.Line)), 40);
    EXPECT_EQ(image.Count(ToPixelColor(landStyle.Fill)), 40 * 39);
}

// Level of detail changes the work, not the picture: a dense layer with
// sub-pixel and multi-pixel shapes, own colours on some, looks the same with
// and without it at every zoom, including views that cut shapes off, sharp
// or smooth (where a shape just beside the image still covers part of its
// edge pixels).
TEST_F(TLayerRendererTest, LevelOfDetailDrawsTheSameImage) {
    std::mt19937 random(20060101);
    std::uniform_real_distribution<double> position(0, 1), size(0.0001, 0.03);
    std::vector<Orvex::Test::TTestShape> polygons, lines;
    for (int i = 0; i < 3000; ++i) {
        const double x = position(random), y = position(random), w = size(random), h = size(random);
        if (i % 7 == 0)
            polygons.push_back(
                {Rectangle(x, y, x + w, y + h), Rectangle(x + w / 4, y + h / 4, x + w / 2, y + h / 2, false)});
        else
            polygons.push_back({{{x, y}, {x + w, y + h / 3}, {x + w / 2, y + h}, {x + w / 3, y + h / 2}, {x, y}}});
        lines.push_back({{{x, y}, {x + w, y - h}, {x + 2 * w, y}, {x + 2 * w + w / 10, y + h / 10}}});
    }
    const TShapeLayer polygonLayer(WriteTestLayer(dir.Path() / "polygons", 'P', polygons));
    const TShapeLayer lineLayer(WriteTestLayer(dir.Path() / "lines", 'L', lines));
    TLayerStyle polygonStyle, lineStyle;
    polygonStyle.Fill = 0x00C0FFC0;
    polygonStyle.Line = 0x00000000;
    polygonStyle.ShapeFill.assign(polygons.size(), NoShapeColor);
    polygonStyle.ShapeFill[17] = 0x0000FFFF;
    lineStyle.Line = 0x00FF0000;
    lineStyle.ShapeLine.assign(lines.size(), NoShapeColor);
    lineStyle.ShapeLine[5] = 0x000000FF;

    const TMapBox views[] = {{-0.05, -0.05, 1.05, 1.05},
                             {0.3, 0.3, 0.4, 0.35},
                             {0.9, -0.2, 1.3, 0.1},
                             {0.5, 0.5, 0.5003, 0.5002},
                             {0.2, 0.2, 0.26, 0.24}};
    for (const bool smooth : {false, true})
        for (const TMapBox& box : views) {
            const auto view = TViewTransform::Fit(box, 480, 300);
            const TBuffer full = Render({&polygonLayer, &lineLayer}, {polygonStyle, lineStyle}, view, false, smooth);
            const TBuffer quick = Render({&polygonLayer, &lineLayer}, {polygonStyle, lineStyle}, view, true, smooth);
            EXPECT_GT(full.Count(ToPixelColor(polygonStyle.Fill)), 0);
            std::size_t differing = 0;
            for (std::size_t i = 0; i < full.Pixels.size(); ++i) differing += full.Pixels[i] != quick.Pixels[i];
            EXPECT_EQ(differing, 0u) << "view " << box.MinX << "," << box.MinY << (smooth ? " smooth" : "");
        }
}

}  // namespace
}  // namespace Orvex
