// Drawing never writes outside the image, whatever the view and the shapes.
// The image sits inside a frame of sentinel pixels (a write that leaves its
// row lands there) and the frame fills its allocation exactly (a write past
// it is an overflow that AddressSanitizer reports in the sanitizer build).
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <random>

#include "TTestSupport.h"
#include "canvas/TCanvasTestSupport.h"
#include "map/canvas/TLayerRenderer.h"

namespace Orvex {
namespace {

using Test::Rectangle;
using Test::TTempDir;
using Test::TTestShape;
using Test::WriteTestLayer;

constexpr std::uint32_t Blank = 0xFFFFFFFF;
constexpr std::uint32_t Sentinel = 0x12345678;

class TFramedImage {
public:
    static constexpr int Frame = 4;

    TFramedImage(int width, int height)
        : width(width),
          height(height),
          stride(width + 2 * Frame),
          pixels(static_cast<std::size_t>(stride) * (height + 2 * Frame), Sentinel) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) Pixel(x, y) = Blank;
    }
    TRasterTarget Target() { return {&Pixel(0, 0), width, height, stride}; }
    [[nodiscard]] std::uint32_t At(int x, int y) const {
        return pixels[static_cast<std::size_t>((y + Frame) * stride + x + Frame)];
    }
    // Whether every pixel of the frame still holds the sentinel.
    [[nodiscard]] bool FrameIntact() const {
        for (int y = -Frame; y < height + Frame; ++y)
            for (int x = -Frame; x < width + Frame; ++x)
                if ((x < 0 || x >= width || y < 0 || y >= height) && At(x, y) != Sentinel) return false;
        return true;
    }
    [[nodiscard]] int Count(std::uint32_t color) const {
        int count = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) count += At(x, y) == color;
        return count;
    }

private:
    std::uint32_t& Pixel(int x, int y) { return pixels[static_cast<std::size_t>((y + Frame) * stride + x + Frame)]; }

    int width, height, stride;
    std::vector<std::uint32_t> pixels;
};

// Whether pixel (i, j) of a size x size square holds part of the round dot
// it encloses (its centre within the circle).
bool InDot(int i, int j, int size) {
    const int dx = 2 * i + 1 - size, dy = 2 * j + 1 - size;
    return dx * dx + dy * dy <= size * size;
}

// A landmark drawn as a round dot of 5 pixels, its centre 1 to 6 pixels
// beside each edge: the part inside shows and nothing is written beside the
// image; smooth or not.
TEST(TDrawingSafetyTest, PointDotsJustBesideEachEdgeAreCutToTheImage) {
    TTempDir dir;
    const TShapeLayer layer(WriteTestLayer(dir.Path() / "landmarks", 'X', {{{{0.5, 0.5}}}}));
    TLayerStyle style;
    style.Point = 0x000000FF;
    for (const bool smooth : {false, true})
        for (int side = 0; side < 4; ++side)
            for (int beyond = -2; beyond <= 6; ++beyond) {
                // A 20 x 16 view, one map unit a pixel, with the point's pixel `beyond` past the side.
                TViewTransform view{0, 0, 1, 20, 16};
                const int column = side == 0 ? -beyond : side == 1 ? 19 + beyond : 10;
                const int row = side == 2 ? -beyond : side == 3 ? 15 + beyond : 8;
                view.Left = 0.5 - (column + 0.5);
                view.Top = 0.5 + (row + 0.5);
                TFramedImage image(20, 16);
                TLayerRenderer(image.Target(), view, {.Antialiased = smooth}).Draw(layer, style);
                ASSERT_TRUE(image.FrameIntact()) << "side " << side << ", " << beyond << " px beyond";
                if (smooth) continue;
                int inside = 0;
                for (int j = 0; j < 5; ++j)
                    for (int i = 0; i < 5; ++i) {
                        const int x = column - 2 + i, y = row - 2 + j;
                        inside += InDot(i, j, 5) && x >= 0 && x < 20 && y >= 0 && y < 16;
                    }
                EXPECT_EQ(image.Count(ToPixelColor(style.Point)), inside) << "side " << side << ", " << beyond;
            }
    // The rectangle and the dot themselves, cut to nothing on either side.
    TFramedImage image(20, 16);
    TRasterizer rasterizer(image.Target());
    for (int x = -8; x <= 24; ++x) rasterizer.FillRect(x, 3, x + 5, 8, 1);
    for (int x = -8; x <= 24; ++x) rasterizer.FillDot(x, 9, 5, 2);
    EXPECT_TRUE(image.FrameIntact());
    EXPECT_EQ(image.Count(1), 20 * 5);
    EXPECT_EQ(image.Count(2), 20 * 5);
}

// The rasterizer's primitives with any int coordinates at all.
TEST(TDrawingSafetyTest, PrimitivesWithAnyCoordinatesStayInTheImage) {
    std::mt19937 random(7);
    const int extremes[] = {INT_MIN, INT_MIN + 1, -1000000000, -70000, -1025, -3,    -1,         0,           1,
                            5,       17,          18,          19,     1100,  70000, 1000000000, INT_MAX - 1, INT_MAX};
    std::uniform_int_distribution<std::size_t> pickExtreme(0, std::size(extremes) - 1);
    std::uniform_int_distribution<int> near(-25, 45);
    const auto coordinate = [&] { return random() % 3 == 0 ? extremes[pickExtreme(random)] : near(random); };
    for (int round = 0; round < 400; ++round) {
        TFramedImage image(18, 14);
        TRasterizer rasterizer(image.Target());
        std::vector<TPixelPoint> points;
        for (int i = 0; i < 8; ++i) points.push_back({coordinate(), coordinate()});
        const int starts[] = {0, 5};
        rasterizer.FillPolygon(points, starts, 1);
        rasterizer.DrawPolyline(points, true, 2);
        rasterizer.DrawLine(points[0], points[1], 3);
        rasterizer.FillRect(points[2].X, points[2].Y, points[3].X, points[3].Y, 4);
        rasterizer.SetPixel(points[4].X, points[4].Y, 5);
        rasterizer.FillDot(points[5].X, points[5].Y, static_cast<int>(random() % 300), 6);
        ASSERT_TRUE(image.FrameIntact()) << "round " << round;
    }
}

// The smooth rasterizer's primitives with any coordinates at all, infinities
// and NaN among them.
TEST(TDrawingSafetyTest, SmoothPrimitivesWithAnyCoordinatesStayInTheImage) {
    std::mt19937 random(11);
    const double inf = std::numeric_limits<double>::infinity();
    const double extremes[] = {-inf,   -1.7e308, -1e15, -1e9, -70000.5, -1025, -3.25, -1e-9,   0,   0.5,
                               17.999, 18,       18.5,  1100, 7e4,      1e9,   1e15,  1.7e308, inf, std::nan("")};
    std::uniform_int_distribution<std::size_t> pickExtreme(0, std::size(extremes) - 1);
    std::uniform_real_distribution<double> near(-25, 45);
    const auto coordinate = [&] { return random() % 3 == 0 ? extremes[pickExtreme(random)] : near(random); };
    for (int round = 0; round < 1000; ++round) {
        TFramedImage image(18, 14);
        TCoverageRasterizer rasterizer(image.Target());
        std::vector<TSubPixelPoint> points;
        for (int i = 0; i < 8; ++i) points.push_back({coordinate(), coordinate()});
        const int starts[] = {0, 5};
        rasterizer.FillPolygon(points, starts, 1, static_cast<int>(random() % 300));
        rasterizer.DrawPolyline(points, true, 2, 1 + random() % 4);
        rasterizer.DrawSegment(points[0], points[1], 3);
        rasterizer.FillDisc(points[2], std::abs(points[3].X), 4);
        ASSERT_TRUE(image.FrameIntact()) << "round " << round;
    }
}

// Random shapes of each kind, ordinary and extreme, drawn through thousands
// of random views: at scales from far closer than a street to far beyond the
// earth, with shapes placed on and just beside each edge, with and without
// level of detail, smooth or not. No pixel outside the image is written, and
// without smoothing every vertex that falls inside the image is drawn (points
// as their whole dot).
class TRandomViewTest : public ::testing::Test {
protected:
    TRandomViewTest() : random(20061231) {}

    double Uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); }
    int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

    // A shape of `parts` parts around (x, y), of about size across.
    TTestShape RandomShape(char kind, double x, double y, double size) {
        TTestShape shape;
        const int parts = kind == 'X' ? 1 : Between(1, 3);
        for (int p = 0; p < parts; ++p) {
            std::vector<TMapPoint> part;
            const int vertices = kind == 'X' ? 1 : Between(kind == 'P' ? 3 : 2, 9);
            for (int v = 0; v < vertices; ++v) part.push_back({x + Uniform(-size, size), y + Uniform(-size, size)});
            if (kind == 'P') part.push_back(part.front());
            shape.push_back(part);
        }
        return shape;
    }

    // Ordinary shapes in the unit square, from far below a pixel to far
    // beyond the view, then shapes with extreme coordinates.
    std::vector<TTestShape> RandomShapes(char kind) {
        std::vector<TTestShape> shapes;
        for (int i = 0; i < 60; ++i)
            shapes.push_back(RandomShape(kind, Uniform(0, 1), Uniform(0, 1), std::pow(10.0, Uniform(-9, 1))));
        const double far[] = {1e300, -1e300, 3.5e38, -3.5e38, 1.7e308, -1.7e308, 1e15, -1e15};
        for (const double f : far) {
            shapes.push_back(RandomShape(kind, f, Uniform(0, 1), 1));
            shapes.push_back(RandomShape(kind, Uniform(0, 1), f, 1));
            if (kind != 'X') {
                // One vertex far away, the others near: long edges across every view.
                TTestShape shape = RandomShape(kind, Uniform(0, 1), Uniform(0, 1), 0.01);
                shape.front().front() = {f, -f / 3};
                if (kind == 'P') shape.front().back() = shape.front().front();
                shapes.push_back(shape);
            }
        }
        if (kind == 'P') shapes.push_back({Rectangle(-1e308, -1e308, 1e308, 1e308)});
        return shapes;
    }

    // A view whose anchor lands `beyond` pixels past one of its edges (or anywhere).
    TViewTransform RandomView(const TMapPoint& anchor) {
        TViewTransform view;
        view.Width = Between(1, 48);
        view.Height = Between(1, 40);
        view.Scale = std::pow(10.0, Uniform(-10, 3));
        const double beyond = Uniform(-2, 7);
        double column = Uniform(-3, view.Width + 3), row = Uniform(-3, view.Height + 3);
        switch (Between(0, 4)) {
            case 0:
                column = -beyond;
                break;
            case 1:
                column = view.Width + beyond;
                break;
            case 2:
                row = -beyond;
                break;
            case 3:
                row = view.Height + beyond;
                break;
            default:
                break;
        }
        view.Left = anchor.X - column * view.Scale;
        view.Top = anchor.Y + row * view.Scale;
        if (Between(0, 40) == 0) view.Left = Uniform(-1, 1) * 1e300;
        return view;
    }

    std::mt19937 random;
    TTempDir dir;
};

TEST_F(TRandomViewTest, NothingIsWrittenOutsideTheImageAndEveryVertexShows) {
    for (const char kind : {'X', 'L', 'P'}) {
        const std::vector<TTestShape> shapes = RandomShapes(kind);
        const TShapeLayer layer(WriteTestLayer(dir.Path() / std::string(1, kind), kind, shapes));
        TLayerStyle style;
        style.Fill = 0x0000FF00;
        style.Line = 0x00FF0000;
        style.Point = 0x000000FF;
        for (int round = 0; round < 3000; ++round) {
            const TTestShape& target = shapes[static_cast<std::size_t>(Between(0, int(shapes.size()) - 1))];
            const auto& part = target[static_cast<std::size_t>(Between(0, int(target.size()) - 1))];
            const TViewTransform view = RandomView(part[static_cast<std::size_t>(Between(0, int(part.size()) - 1))]);
            TFramedImage image(view.Width, view.Height);
            // Every other round smooth, whose vertices may show as faint
            // partial coverage: for those only nothing outside is checked.
            const bool smooth = round % 2 == 1;
            TLayerRenderer(image.Target(), view, {.LevelOfDetail = round % 4 > 1, .Antialiased = smooth})
                .Draw(layer, style);
            ASSERT_TRUE(image.FrameIntact()) << kind << " round " << round;
            if (smooth) continue;

            // Every vertex whose pixel is inside (and not on a pixel's border) shows.
            const int before = (style.PointSize - 1) / 2;
            for (const TTestShape& shape : shapes)
                for (const auto& vertices : shape)
                    for (const TMapPoint& vertex : vertices) {
                        const double u = (vertex.X - view.Left) / view.Scale, v = (view.Top - vertex.Y) / view.Scale;
                        if (!(u > -10 && u < view.Width + 10 && v > -10 && v < view.Height + 10)) continue;
                        if (std::abs(u - std::round(u)) < 1e-6 || std::abs(v - std::round(v)) < 1e-6) continue;
                        const int x = static_cast<int>(std::floor(u)), y = static_cast<int>(std::floor(v));
                        const int reach = kind == 'X' ? before : 0;
                        for (int dy = -reach; dy <= reach; ++dy)
                            for (int dx = -reach; dx <= reach; ++dx)
                                if (InDot(dx + before, dy + before, style.PointSize) && x + dx >= 0 &&
                                    x + dx < view.Width && y + dy >= 0 && y + dy < view.Height) {
                                    ASSERT_NE(image.At(x + dx, y + dy), Blank)
                                        << kind << " round " << round << ": vertex " << vertex.X << "," << vertex.Y;
                                }
                    }
        }
    }
}

}  // namespace
}  // namespace Orvex
