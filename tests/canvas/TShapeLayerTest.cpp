/*
 * Checks how TShapeLayer reads shape files and finds shapes near a box. Files come from
 * WriteTestLayer, or from shapelib directly where a null shape is needed. One group reads types,
 * kinds, parts and bounds back and expects TOrvexError for a missing file. A parameterized suite
 * calls SelectShapes with a box and tolerance over fixed polygon, line and point layers and checks
 * the returned indices.
 */
#include <gtest/gtest.h>

#include "TTestSupport.h"
#include "app/TOrvexError.h"
#include "canvas/TCanvasTestSupport.h"
#include "map/canvas/TShapeLayer.h"
#include "store/TShapelibHandles.h"

namespace Orvex {
namespace {

using Test::Rectangle;
using Test::TTempDir;
using Test::WriteTestLayer;

// Each test gets its own temporary directory, so layer names may repeat.
class TShapeLayerTest : public ::testing::Test {
protected:
    TTempDir dir;
};

TEST_F(TShapeLayerTest, ReadsPartsBoundsAndTypes) {
    const auto file =
        WriteTestLayer(dir.Path() / "blocks", 'P',
                       {{Rectangle(0, 0, 2, 2), Rectangle(0.5, 0.5, 1.5, 1.5, false)}, {Rectangle(3, -1, 4, 1)}});
    const TShapeLayer layer(file);
    EXPECT_EQ(layer.ShapeType(), ShapeTypePolygon);
    EXPECT_EQ(layer.Kind(), TShapeKind::Polygon);
    EXPECT_EQ(layer.FileName(), file);
    ASSERT_EQ(layer.ShapeCount(), 2);
    EXPECT_EQ(layer.PartCount(0), 2);
    EXPECT_EQ(layer.PartCount(1), 1);
    ASSERT_EQ(layer.Part(0, 1).size(), 5u);
    EXPECT_DOUBLE_EQ(layer.Part(0, 1)[1].X, 1.5);
    EXPECT_FALSE(layer.Empty());
    // Bounds span every shape: MinY = -1 and MaxX = 4 come from the second shape, MinX = 0 and
    // MaxY = 2 from the first.
    EXPECT_DOUBLE_EQ(layer.Bounds().MinX, 0);
    EXPECT_DOUBLE_EQ(layer.Bounds().MinY, -1);
    EXPECT_DOUBLE_EQ(layer.Bounds().MaxX, 4);
    EXPECT_DOUBLE_EQ(layer.Bounds().MaxY, 2);

    // Each point shape reads back as one part holding one point.
    const TShapeLayer points(WriteTestLayer(dir.Path() / "points", 'X', {{{{5, 6}}}, {{{7, 8}}}}));
    EXPECT_EQ(points.ShapeType(), ShapeTypePoint);
    ASSERT_EQ(points.PartCount(1), 1);
    EXPECT_DOUBLE_EQ(points.Part(1, 0)[0].Y, 8);
}

TEST_F(TShapeLayerTest, FailsOnAMissingFile) { EXPECT_THROW(TShapeLayer(dir.Path() / "missing.shp"), TOrvexError); }

TEST_F(TShapeLayerTest, NullShapesAreKeptInPlaceButNeverFound) {
    const auto file = dir.Path() / "withnull.shp";
    {
        // The handles go out of scope at the block's end, before TShapeLayer opens the file.
        TShpHandle shp(SHPCreate(file.c_str(), SHPT_ARC));
        const double x[] = {0, 1}, y[] = {0, 1};
        TShpObject line(SHPCreateSimpleObject(SHPT_ARC, 2, x, y, nullptr));
        TShpObject null(SHPCreateSimpleObject(SHPT_NULL, 0, nullptr, nullptr, nullptr));
        // Index -1 appends, so the null shape is 0 and the line is 1.
        SHPWriteObject(shp.get(), -1, null.get());
        SHPWriteObject(shp.get(), -1, line.get());
    }
    const TShapeLayer layer(file);
    ASSERT_EQ(layer.ShapeCount(), 2);
    EXPECT_EQ(layer.PartCount(0), 0);
    // (0.5, 0.5) lies on the line from (0, 0) to (1, 1).
    EXPECT_EQ(layer.SelectShapes({0.5, 0.5, 0.5, 0.5}, 0.01), std::vector<int>{1});
    // Even a box around everything returns only the line.
    EXPECT_EQ(layer.SelectShapes({-10, -10, 10, 10}, 0), std::vector<int>{1});
}

// What a search box with a tolerance finds, by kind of shape.
struct TSelectionCase {
    const char* Name;
    char Kind;
    TMapBox Box;
    double Tolerance;
    // Indices in the order SelectShapes returns them.
    std::vector<int> Expected;
};

// Makes gtest print a case by its name.
void PrintTo(const TSelectionCase& c, std::ostream* out) { *out << c.Name; }

class TShapeLayerSelection : public TShapeLayerTest, public ::testing::WithParamInterface<TSelectionCase> {};

// Polygons: 0 a square with a hole, 1 a square overlapping 0's right part,
// 2 a two-part shape far away. Lines: 0 a diagonal, 1 a horizontal path.
// Points: 0 and 1.
TEST_P(TShapeLayerSelection, FindsTheShapesThatTouchTheBox) {
    const TSelectionCase& c = GetParam();
    std::vector<Orvex::Test::TTestShape> shapes;
    // Any kind but 'P' or 'L', here 'X', gives two points 0.00005 apart.
    if (c.Kind == 'P')
        shapes = {{Rectangle(0, 0, 4, 4), Rectangle(1, 1, 2, 2, false)},
                  {Rectangle(3, 0, 6, 4)},
                  {Rectangle(10, 10, 11, 11), Rectangle(12, 10, 13, 11)}};
    else if (c.Kind == 'L')
        shapes = {{{{0, 0}, {4, 4}}}, {{{0, 5}, {2, 5}, {4, 5}}}};
    else
        shapes = {{{{1, 1}}}, {{{1.00005, 1}}}};
    const TShapeLayer layer(WriteTestLayer(dir.Path() / "layer", c.Kind, shapes));
    EXPECT_EQ(layer.SelectShapes(c.Box, c.Tolerance), c.Expected) << c.Name;
}

// The tolerance grows the box on each side: "diagonally near a point" searches (1.00013, 1.00009),
// and point 1 at (1.00005, 1) is 0.00008 and 0.00009 away, each within 0.0001. It is found though
// its straight distance is about 0.00012. Point 0 at (1, 1) is 0.00013 away in x and is left out.
// "on a shared edge" at (4, 3) lies on square 0's right edge and inside square 1, so a boundary
// counts even with zero tolerance.
INSTANTIATE_TEST_SUITE_P(
    Cases, TShapeLayerSelection,
    ::testing::Values(TSelectionCase{"inside one polygon", 'P', {0.5, 3, 0.5, 3}, 0.0001, {0}},
                      TSelectionCase{"in the hole", 'P', {1.5, 1.5, 1.5, 1.5}, 0.0001, {}},
                      TSelectionCase{"where two overlap", 'P', {3.5, 2, 3.5, 2}, 0.0001, {0, 1}},
                      TSelectionCase{"on a shared edge", 'P', {4, 3, 4, 3}, 0, {0, 1}},
                      // Polygons take no tolerance: a point just outside is outside.
                      TSelectionCase{"just outside", 'P', {-0.00005, 2, -0.00005, 2}, 0.0001, {}},
                      TSelectionCase{"second part", 'P', {12.5, 10.5, 12.5, 10.5}, 0.0001, {2}},
                      TSelectionCase{"between the parts", 'P', {11.5, 10.5, 11.5, 10.5}, 0.0001, {}},
                      TSelectionCase{"box around a polygon", 'P', {9, 9, 14, 12}, 0, {2}},
                      TSelectionCase{"box across an edge", 'P', {-1, 1.2, 0.1, 1.3}, 0, {0}},
                      TSelectionCase{"on a line", 'L', {2, 2, 2, 2}, 0.0001, {0}},
                      TSelectionCase{"within tolerance of a line", 'L', {2.00007, 2, 2.00007, 2}, 0.0001, {0}},
                      TSelectionCase{"beyond tolerance of a line", 'L', {2.0003, 2, 2.0003, 2}, 0.0001, {}},
                      // The tolerance grows the box: a corner reaches further than a side.
                      TSelectionCase{"diagonally near a point", 'X', {1.00013, 1.00009, 1.00013, 1.00009}, 0.0001, {1}},
                      TSelectionCase{"near a line's end", 'L', {4.00005, 5.00005, 4.00005, 5.00005}, 0.0001, {1}},
                      TSelectionCase{"box crossing a line", 'L', {0.2, -1, 3, 0.5}, 0, {0}},
                      TSelectionCase{"on a point", 'X', {1, 1, 1, 1}, 0.0001, {0, 1}},
                      TSelectionCase{"near one point", 'X', {1.00012, 1, 1.00012, 1}, 0.0001, {1}},
                      TSelectionCase{"no point near", 'X', {2, 2, 2, 2}, 0.0001, {}}),
    [](const ::testing::TestParamInfo<TSelectionCase>& info) {
        // Makes a valid test name, e.g. "near a line's end" becomes "near_a_line_s_end".
        std::string name = info.param.Name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

}  // namespace
}  // namespace Orvex
