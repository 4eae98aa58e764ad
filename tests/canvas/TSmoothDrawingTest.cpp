// Smooth (antialiased) drawing: coverage at edges and along lines, no seams
// between neighbouring polygons, holes, round points, fill opacity, and the
// canvas's switch.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <cmath>
#include <numbers>

#include "TTestSupport.h"
#include "canvas/TCanvasTestSupport.h"
#include "map/canvas/TCoverageRasterizer.h"
#include "map/canvas/TLayerRenderer.h"
#include "map/canvas/TMapCanvas.h"

namespace Orvex {
namespace {

using Test::Rectangle;
using Test::TTempDir;
using Test::WriteTestLayer;

constexpr std::uint32_t White = 0xFFFFFFFF;
constexpr std::uint32_t Black = 0xFF000000;

// A white pixel buffer with its raster target.
struct TBuffer {
    TBuffer(int width, int height) : Width(width), Height(height), Pixels(std::size_t(width) * height, White) {}
    TRasterTarget Target() { return {Pixels.data(), Width, Height, Width}; }
    [[nodiscard]] std::uint32_t At(int x, int y) const { return Pixels[std::size_t(y) * Width + x]; }
    // How much black was drawn over the white pixel: 0 to 1.
    [[nodiscard]] double Darkness(int x, int y) const { return (255 - (At(x, y) & 0xFF)) / 255.0; }
    [[nodiscard]] double TotalDarkness() const {
        double sum = 0;
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x) sum += Darkness(x, y);
        return sum;
    }
    int Width, Height;
    std::vector<std::uint32_t> Pixels;
};

// One 8-bit step, and a little for the rounding of the blend.
constexpr double Step = 2.0 / 255;

TEST(TCoverageRasterizerTest, EdgePixelsAreBlendedByTheShareOfThemThePolygonCovers) {
    // A rectangle from x = left to 8, y = top to 6, and the share of pixel
    // (2, 3) on its left edge, (2, 1) at its top-left corner, (5, 3) inside.
    struct TCase {
        double Left, Top, EdgeShare, CornerShare;
    };
    const TCase cases[] = {
        {2.5, 1, 0.5, 0.5}, {2.25, 1.5, 0.75, 0.375}, {2.75, 1.25, 0.25, 0.1875}, {2, 1, 1, 1}, {3, 2, 0, 0}};
    const int ring[] = {0};
    for (const TCase& c : cases) {
        TBuffer buffer(10, 8);
        TCoverageRasterizer rasterizer(buffer.Target());
        const TSubPixelPoint points[] = {{c.Left, c.Top}, {8, c.Top}, {8, 6}, {c.Left, 6}};
        rasterizer.FillPolygon(points, ring, Black);
        EXPECT_NEAR(buffer.Darkness(2, 3), c.EdgeShare, Step) << "left " << c.Left;
        EXPECT_NEAR(buffer.Darkness(2, 1), c.CornerShare, Step) << "left " << c.Left << ", top " << c.Top;
        EXPECT_EQ(buffer.At(5, 3), Black);
        EXPECT_EQ(buffer.At(1, 3), White);
        EXPECT_EQ(buffer.At(8, 3), White);
        EXPECT_EQ(buffer.At(5, 6), White);
    }
    // A diagonal edge through a pixel's corners halves it; beside it, whole pixels.
    TBuffer buffer(12, 12);
    TCoverageRasterizer rasterizer(buffer.Target());
    const TSubPixelPoint triangle[] = {{0, 0}, {10, 0}, {0, 10}};
    rasterizer.FillPolygon(triangle, ring, Black);
    EXPECT_NEAR(buffer.Darkness(3, 6), 0.5, Step);
    EXPECT_EQ(buffer.At(2, 6), Black);
    EXPECT_EQ(buffer.At(4, 6), White);
    EXPECT_NEAR(buffer.TotalDarkness(), 50, 0.5);
}

TEST(TCoverageRasterizerTest, HolesStayEmptyWhicheverWayTheirRingsRun) {
    const int starts[] = {0, 4};
    for (const bool reversed : {false, true}) {
        TBuffer buffer(16, 16);
        TCoverageRasterizer rasterizer(buffer.Target());
        std::vector<TSubPixelPoint> rings{{1, 1}, {15, 1}, {15, 15}, {1, 15}, {5, 5.5}, {10, 5.5}, {10, 10}, {5, 10}};
        if (reversed) std::reverse(rings.begin() + 4, rings.end());
        rasterizer.FillPolygon(rings, starts, Black);
        for (int y = 6; y < 10; ++y)
            for (int x = 5; x < 10; ++x) EXPECT_EQ(buffer.At(x, y), White) << x << "," << y;
        EXPECT_NEAR(buffer.Darkness(7, 5), 0.5, Step) << "the hole's top edge halves its row";
        EXPECT_EQ(buffer.At(4, 7), Black);
        EXPECT_EQ(buffer.At(10, 7), Black);
        EXPECT_NEAR(buffer.TotalDarkness(), 14 * 14 - 5 * 4.5, 0.5);
    }
}

double Length(TSubPixelPoint a, TSubPixelPoint b) { return std::hypot(b.X - a.X, b.Y - a.Y); }

TEST(TCoverageRasterizerTest, ALineOnePixelWideCoversAboutItsLengthInPartlyCoveredPixels) {
    struct TCase {
        TSubPixelPoint A, B;
    };
    const TCase cases[] = {{{1.5, 2.3}, {40.7, 25.1}},   // shallow
                           {{3.2, 1.1}, {9.7, 27.9}},    // steep
                           {{45.2, 3.6}, {2.1, 28.4}},   // drawn right to left, rising
                           {{2.5, 2.5}, {27.5, 27.5}}};  // the diagonal
    for (const TCase& c : cases) {
        TBuffer buffer(48, 32);
        TCoverageRasterizer rasterizer(buffer.Target());
        rasterizer.DrawSegment(c.A, c.B, Black);
        EXPECT_NEAR(buffer.TotalDarkness(), Length(c.A, c.B), 0.02 * Length(c.A, c.B));
        // Along the line, most pixels are covered in part: no staircase of whole pixels.
        int partial = 0, whole = 0;
        for (int y = 0; y < buffer.Height; ++y)
            for (int x = 0; x < buffer.Width; ++x) {
                partial += buffer.At(x, y) != White && buffer.At(x, y) != Black;
                whole += buffer.At(x, y) == Black;
            }
        EXPECT_GT(partial, 2 * whole) << c.A.X << "," << c.A.Y;
        EXPECT_GE(partial, static_cast<int>(std::max(std::abs(c.B.X - c.A.X), std::abs(c.B.Y - c.A.Y))));
    }
    // A row's centre line fills the row; its border halves the rows on both sides.
    TBuffer buffer(20, 10);
    TCoverageRasterizer rasterizer(buffer.Target());
    rasterizer.DrawSegment({2, 3.5}, {18, 3.5}, Black);
    rasterizer.DrawSegment({2, 7}, {18, 7}, Black);
    EXPECT_EQ(buffer.At(10, 3), Black);
    EXPECT_EQ(buffer.At(10, 2), White);
    EXPECT_NEAR(buffer.Darkness(10, 6), 0.5, Step);
    EXPECT_NEAR(buffer.Darkness(10, 7), 0.5, Step);
}

TEST(TCoverageRasterizerTest, AStripKeepsAllOfItsWidthWhereverItRuns) {
    // The cells summed per shape reach only as far as a strip can: half its
    // width across a diagonal, where its cross-section is widest. A strip
    // cut short there would lose its outer edges.
    struct TCase {
        TSubPixelPoint A, B;
        double Width;
    };
    const TCase cases[] = {{{10.5, 10.5}, {15.5, 15.5}, 5},   // diagonal, falling: short and wide
                           {{10.2, 20.7}, {15.9, 15.0}, 5},   // diagonal, rising
                           {{6.4, 6.2}, {20.6, 20.4}, 3},     // diagonal, longer
                           {{5.5, 9.9}, {24.2, 15.3}, 4},     // shallow
                           {{9.1, 5.2}, {13.8, 24.6}, 5},     // steep
                           {{3.3, 4.6}, {7.9, 9.2}, 1},       // short, a pixel wide
                           {{12.3, 12.7}, {12.3, 12.7}, 3}};  // a point: a square of the width
    for (const TCase& c : cases) {
        TBuffer buffer(32, 32);
        TCoverageRasterizer rasterizer(buffer.Target());
        rasterizer.DrawSegment(c.A, c.B, Black, c.Width);
        const double area = c.A == c.B ? c.Width * c.Width : Length(c.A, c.B) * c.Width;
        EXPECT_NEAR(buffer.TotalDarkness(), area, 0.01 * area) << c.A.X << "," << c.A.Y << " width " << c.Width;
    }
}

TEST(TCoverageRasterizerTest, APolylineIsAsEvenAtItsVerticesAsBetweenThem) {
    // The same straight lines as one segment and as many: where two segments
    // share a pixel, their coverage adds up before it is blended, so the
    // vertices show no lighter dots (blended one after the other, two
    // halves of a pixel would make three quarters of it).
    // The last line's box is too large for a grid of its own: its coverage
    // is summed over the whole image.
    // Vertices exactly on the line may be left out; those that zigzag 0.003
    // pixel off it stay, and their segments meet at every vertex.
    const TSubPixelPoint ends[][2] = {
        {{2, 5.5}, {44, 5.5}}, {{2, 3.3}, {44, 17.9}}, {{4.1, 2}, {9.3, 30}}, {{3.1, 2.6}, {395.7, 287.2}}};
    for (const double zigzag : {0.0, 0.003})
        for (const auto& end : ends) {
            const double length = Length(end[0], end[1]);
            const double normalX = -(end[1].Y - end[0].Y) / length, normalY = (end[1].X - end[0].X) / length;
            std::vector<TSubPixelPoint> many;
            for (int i = 0; i <= 23; ++i) {
                const double off = i % 2 == 1 ? zigzag : 0;
                many.push_back({end[0].X + (end[1].X - end[0].X) * i / 23 + off * normalX,
                                end[0].Y + (end[1].Y - end[0].Y) * i / 23 + off * normalY});
            }
            TBuffer one(400, 300), split(400, 300);
            TCoverageRasterizer(one.Target()).DrawSegment(end[0], end[1], Black);
            TCoverageRasterizer(split.Target()).DrawPolyline(many, false, Black);
            for (int y = 0; y < one.Height; ++y)
                for (int x = 0; x < one.Width; ++x)
                    ASSERT_NEAR(split.Darkness(x, y), one.Darkness(x, y), Step)
                        << x << "," << y << " zigzag " << zigzag;
            EXPECT_NEAR(split.TotalDarkness(), length, 0.02 * length);
        }
}

TEST(TCoverageRasterizerTest, VerticesThatTurnBackOrLeaveTheLineAreKept) {
    // A middle vertex on the straight line between its neighbours changes
    // nothing and may be left out; one where the line turns back, or a
    // pixel's fraction beside it, still shapes the line.
    struct TCase {
        const char* Name;
        std::vector<TSubPixelPoint> Points;
        int X, Y;  // a pixel that only the middle vertex draws
    };
    const TCase cases[] = {
        {"out and back", {{2, 5.5}, {30, 5.5}, {2, 5.5}}, 20, 5},
        {"past the end and back", {{2, 5.5}, {30, 5.5}, {10, 5.5}}, 20, 5},
        {"back past the start", {{10, 5.5}, {2, 5.5}, {30, 5.5}}, 5, 5},
        {"a little off the line", {{2, 5.5}, {16, 6.5}, {30, 5.5}}, 16, 6},
    };
    for (const TCase& c : cases) {
        TBuffer buffer(32, 12);
        TCoverageRasterizer(buffer.Target()).DrawPolyline(c.Points, false, Black);
        EXPECT_GT(buffer.Darkness(c.X, c.Y), 0.4) << c.Name;
    }
    // A polygon's ring with a vertex on every side: the same picture as
    // its four corners.
    const int ring[] = {0};
    const TSubPixelPoint corners[] = {{2.3, 1.6}, {9.7, 1.6}, {9.7, 8.2}, {2.3, 8.2}};
    const TSubPixelPoint sides[] = {{2.3, 1.6}, {6, 1.6}, {9.7, 1.6}, {9.7, 5},
                                    {9.7, 8.2}, {6, 8.2}, {2.3, 8.2}, {2.3, 5}};
    TBuffer four(12, 10), eight(12, 10);
    TCoverageRasterizer(four.Target()).DrawPolygon(corners, ring, 0xFF4080C0, TCoverageRasterizer::Opaque, Black);
    TCoverageRasterizer(eight.Target()).DrawPolygon(sides, ring, 0xFF4080C0, TCoverageRasterizer::Opaque, Black);
    EXPECT_EQ(four.Pixels, eight.Pixels);
}

TEST(TCoverageRasterizerTest, APolygonsPixelsDoNotDependOnWhereItsCellsStart) {
    // Cells are resolved four at a time and the rest one by one: a second
    // ring of no area further left moves the polygon's cells to every
    // position in a group of four, and its pixels stay the same. The
    // polygon has partly covered edges, a hole, three overlapping rings
    // (even-odd: covered, uncovered, covered) and a translucent fill.
    const std::vector<TSubPixelPoint> polygon{{10.3, 2.2}, {30.6, 2.2},  {30.6, 11.7}, {10.3, 11.7},  // outer
                                              {14.5, 4.5}, {18.25, 4.5}, {18.25, 9},   {14.5, 9},     // hole
                                              {21.1, 3.4}, {28.8, 3.4},  {28.8, 10.6}, {21.1, 10.6},  // second
                                              {23.2, 5.1}, {26.9, 5.1},  {26.9, 8.8},  {23.2, 8.8}};  // third
    const std::vector<int> starts{0, 4, 8, 12, 16};
    const auto draw = [&](int shift) {
        std::vector<TSubPixelPoint> points = polygon;
        // A ring of three equal points: no area, no outline.
        for (int k = 0; k < 3; ++k) points.push_back({10.3 - shift, 6});
        TBuffer buffer(40, 14);
        TCoverageRasterizer rasterizer(buffer.Target());
        rasterizer.FillPolygon(points, starts, 0xFF4080C0, 3 * TCoverageRasterizer::Opaque / 4);
        rasterizer.DrawPolyline(std::span(points).first(4), true, Black);
        return buffer;
    };
    const TBuffer reference = draw(0);
    EXPECT_EQ(reference.At(12, 6), 0xFF6F9FCF) << std::hex << reference.At(12, 6);  // a quarter of white shows
    EXPECT_EQ(reference.At(16, 6), White);                                          // the hole
    EXPECT_EQ(reference.At(22, 4), White);                                          // two rings: uncovered
    EXPECT_EQ(reference.At(25, 6), reference.At(12, 6));                            // three: covered
    for (int shift = 1; shift <= 7; ++shift) {
        const TBuffer shifted = draw(shift);
        for (int y = 0; y < reference.Height; ++y)
            for (int x = 0; x < reference.Width; ++x)
                ASSERT_NEAR(shifted.Darkness(x, y), reference.Darkness(x, y), Step / 2)
                    << x << "," << y << " cells from " << shift << " further left";
    }
}

// Shapes drawn smooth through a view of one map unit a pixel, y downwards
// from 0 at the top (map y = -pixel v).
class TSmoothRendererTest : public ::testing::Test {
protected:
    static TViewTransform View(int width, int height) { return {0, 0, 1, width, height}; }
    // A rectangle in pixel positions as a map ring.
    static std::vector<TMapPoint> Box(double u0, double v0, double u1, double v1) {
        return Rectangle(u0, -v1, u1, -v0);
    }
    TTempDir dir;
};

TEST_F(TSmoothRendererTest, NeighbouringPolygonsLeaveNoSeamOfTheBackgroundBetweenThem) {
    // Two triangles that share the square's diagonal and a square split in
    // two at a fraction of a pixel, red and blue with black outlines over
    // white: wherever the background showed through, green (which red, blue
    // and black lack) would appear.
    const std::vector<Orvex::Test::TTestShape> shapes{
        {{{2, -2}, {30.3, -2}, {2, -29.7}, {2, -2}}},
        {{{30.3, -2}, {30.3, -29.7}, {2, -29.7}, {30.3, -2}}},
        {Box(34, 2, 45.4, 30)},
        {Box(45.4, 2, 58, 30)},
    };
    const TShapeLayer layer(WriteTestLayer(dir.Path() / "blocks", 'P', shapes));
    TLayerStyle style;
    style.Line = 0x00000000;
    style.ShapeFill = {0x000000FF, 0x00FF0000, 0x000000FF, 0x00FF0000};
    TBuffer buffer(60, 32);
    TLayerRenderer(buffer.Target(), View(60, 32), {.Antialiased = true}).Draw(layer, style);
    int worst = 0;
    for (int y = 3; y < 29; ++y)
        for (int x = 3; x < 57; ++x)
            if (x < 30 || x > 34) worst = std::max(worst, static_cast<int>(buffer.At(x, y) >> 8 & 0xFF));
    EXPECT_LE(worst, 8) << "background showing through between the polygons (out of 255)";
}

TEST_F(TSmoothRendererTest, VerticesKeepTheirFractionOfAPixel) {
    // A road along the border between two rows and one along a row's centre.
    const TShapeLayer layer(
        WriteTestLayer(dir.Path() / "roads", 'L', {{{{2, -4}, {20, -4}}}, {{{2, -8.5}, {20, -8.5}}}}));
    TLayerStyle style;
    TBuffer smooth(24, 12), sharp(24, 12);
    TLayerRenderer(smooth.Target(), View(24, 12), {.Antialiased = true}).Draw(layer, style);
    TLayerRenderer(sharp.Target(), View(24, 12)).Draw(layer, style);
    EXPECT_NEAR(smooth.Darkness(10, 3), 0.5, Step);
    EXPECT_NEAR(smooth.Darkness(10, 4), 0.5, Step);
    EXPECT_EQ(smooth.At(10, 8), Black);
    EXPECT_EQ(smooth.At(10, 7), White);
    EXPECT_EQ(smooth.At(10, 9), White);
    // Without smoothing, each vertex rounds to one whole pixel.
    EXPECT_EQ(sharp.At(10, 4), Black);
    EXPECT_EQ(sharp.At(10, 3), White);
    EXPECT_EQ(sharp.At(10, 8), Black);
}

TEST_F(TSmoothRendererTest, PointsAreRoundDotsOfTheirSize) {
    const TShapeLayer layer(WriteTestLayer(dir.Path() / "points", 'X', {{{{10.5, -10.5}}}}));
    TLayerStyle style;
    style.Point = 0;
    style.PointSize = 9;
    for (const bool smooth : {false, true}) {
        TBuffer buffer(21, 21);
        TLayerRenderer(buffer.Target(), View(21, 21), {.Antialiased = smooth}).Draw(layer, style);
        EXPECT_EQ(buffer.At(10, 10), Black);
        EXPECT_EQ(buffer.At(6, 10), Black) << "the dot is 9 pixels across";
        EXPECT_EQ(buffer.At(14, 10), Black);
        EXPECT_EQ(buffer.At(10, 5), White);
        // The corners of the square it fits in stay empty.
        for (const auto& [x, y] : {std::pair{6, 6}, {14, 6}, {6, 14}, {14, 14}})
            EXPECT_EQ(buffer.At(x, y), White) << x << "," << y << (smooth ? " smooth" : "");
        // Round within what a grid of pixels can show: the area of the circle.
        EXPECT_NEAR(buffer.TotalDarkness(), std::numbers::pi * 4.5 * 4.5, smooth ? 2 : 6);
        for (int y = 0; y < 21; ++y)
            for (int x = 0; x < 21; ++x) EXPECT_EQ(buffer.At(x, y), buffer.At(20 - x, y)) << "symmetric";
    }
}

// Colour over pixel by the share, channel by channel.
std::uint32_t Over(std::uint32_t pixel, std::uint32_t colour, double share) {
    std::uint32_t mixed = 0xFF000000u;
    for (const int shift : {0, 8, 16}) {
        const double a = pixel >> shift & 0xFF, b = colour >> shift & 0xFF;
        mixed |= static_cast<std::uint32_t>(std::lround(a + (b - a) * share)) << shift;
    }
    return mixed;
}

// Whether two pixels differ by at most two steps in every channel.
bool Near(std::uint32_t a, std::uint32_t b) {
    for (const int shift : {0, 8, 16})
        if (std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)) > 2) return false;
    return true;
}

TEST_F(TSmoothRendererTest, FillOpacityLetsLowerLayersShowThroughAndKeepsOutlinesOpaque) {
    const TShapeLayer lower(WriteTestLayer(dir.Path() / "lower", 'P', {{Box(0, 0, 30, 20)}}));
    const TShapeLayer upper(WriteTestLayer(dir.Path() / "upper", 'P', {{Box(5.5, 5.5, 24.5, 14.5)}}));
    TLayerStyle blue, red;
    blue.Fill = 0x00FF0000;
    blue.Line = 0x00FF0000;
    red.Fill = 0x000000FF;
    red.Line = 0x00000000;
    for (const bool smooth : {false, true})
        for (const int opacity : {100, 75, 50, 0}) {
            TBuffer buffer(30, 20);
            TLayerRenderer renderer(buffer.Target(), View(30, 20), {.Antialiased = smooth, .FillOpacity = opacity});
            renderer.Draw(lower, blue);
            renderer.Draw(upper, red);
            // Both fills are translucent: the blue over the white, the red over both.
            const double share = opacity / 100.0;
            const std::uint32_t below = Over(White, 0xFF0000FF, share);
            EXPECT_TRUE(Near(buffer.At(2, 10), below)) << std::hex << buffer.At(2, 10) << ", " << opacity << "%";
            EXPECT_TRUE(Near(buffer.At(15, 10), Over(below, 0xFFFF0000, share)))
                << std::hex << buffer.At(15, 10) << ", " << opacity << "%" << (smooth ? " smooth" : "");
            EXPECT_EQ(buffer.At(5, 10), Black) << "the outline stays opaque";
        }
}

// A canvas with a county and a diagonal road, drawn with the renderer's
// defaults or smooth.
class TSmoothCanvasTest : public ::testing::Test {
protected:
    void SetUp() override {
        canvas.resize(201, 151);
        county = canvas.AddLayer(WriteTestLayer(dir.Path() / "county", 'P', {{Rectangle(0, 0, 10, 10)}}), true);
        canvas.SetShapeLayerFillColor(county, 0x0040A0E0);
        canvas.AddLayer(WriteTestLayer(dir.Path() / "road", 'L', {{{{1, 1}, {9, 7.3}}}}), true);
        canvas.ZoomToMaxExtents();
    }
    // The picture the renderer draws of the canvas's view, sharp, with level of detail.
    QImage Sharp() {
        QImage image(canvas.View().Width, canvas.View().Height, QImage::Format_RGB32);
        image.fill(White);
        const TRasterTarget target{reinterpret_cast<std::uint32_t*>(image.bits()), image.width(), image.height(),
                                   image.bytesPerLine() / 4};
        TLayerRenderer renderer(target, canvas.View());
        TLayerStyle countyStyle, roadStyle;
        countyStyle.Fill = 0x0040A0E0;
        renderer.Draw(TShapeLayer(dir.Path() / "county.shp"), countyStyle);
        renderer.Draw(TShapeLayer(dir.Path() / "road.shp"), roadStyle);
        return image;
    }

    TTempDir dir;
    TMapCanvas canvas;
    int county = -1;
};

TEST_F(TSmoothCanvasTest, SmoothIsTheDefaultAndTheSwitchRedrawsOnlyWhenItChanges) {
    EXPECT_TRUE(canvas.Antialiased());
    EXPECT_EQ(canvas.FillOpacity(), 100);
    const QImage smooth = canvas.Redraw().copy();
    EXPECT_NE(smooth, Sharp());
    int renders = canvas.RenderCount();

    canvas.SetAntialiased(false);
    EXPECT_EQ(canvas.Redraw(), Sharp()) << "switched off, the picture is the sharp one";
    EXPECT_EQ(canvas.RenderCount(), ++renders);
    canvas.SetAntialiased(false);
    canvas.Redraw();
    EXPECT_EQ(canvas.RenderCount(), renders);

    canvas.SetAntialiased(true);
    EXPECT_EQ(canvas.Redraw(), smooth);
    EXPECT_EQ(canvas.RenderCount(), ++renders);

    canvas.SetFillOpacity(40);
    const QImage faint = canvas.Redraw().copy();
    EXPECT_EQ(canvas.RenderCount(), ++renders);
    EXPECT_NE(faint, smooth);
    canvas.SetFillOpacity(40);
    canvas.Redraw();
    EXPECT_EQ(canvas.RenderCount(), renders);
    canvas.SetFillOpacity(250);
    EXPECT_EQ(canvas.FillOpacity(), 100);
    EXPECT_EQ(canvas.Redraw(), smooth);
}

TEST_F(TSmoothCanvasTest, APanDrawsWhatTheMovedPictureShowed) {
    canvas.SetCursorMode(TCursorMode::Pan);
    const QImage before = canvas.grab().toImage();
    const auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, canvas.mapToGlobal(at), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&canvas, &event);
    };
    send(QEvent::MouseButtonPress, {100, 70}, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, {131, 83}, Qt::NoButton, Qt::LeftButton);
    const QImage moved = canvas.grab().toImage();
    send(QEvent::MouseButtonRelease, {131, 83}, Qt::LeftButton, Qt::NoButton);
    const QImage after = canvas.grab().toImage();
    EXPECT_EQ(moved.copy(31, 13, 170, 138), before.copy(0, 0, 170, 138));
    // The smooth picture drawn anew at the moved view is the moved one.
    EXPECT_EQ(after.copy(31, 13, 170, 138), before.copy(0, 0, 170, 138));
}

TEST_F(TSmoothCanvasTest, AZoomInAndOutAgainDrawsTheSamePicture) {
    const QImage before = canvas.Redraw().copy();
    canvas.ZoomAboutPixel({70.3, 40.8}, 0.5);
    EXPECT_NE(canvas.Redraw(), before);
    canvas.ZoomAboutPixel({70.3, 40.8}, 2);
    EXPECT_EQ(canvas.Redraw(), before);
}

}  // namespace
}  // namespace Orvex
