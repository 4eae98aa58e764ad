#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <cmath>
#include <limits>

#include "TTestSupport.h"
#include "canvas/TCanvasTestSupport.h"
#include "map/canvas/TLabelNames.h"
#include "map/canvas/TLabelPlacer.h"
#include "map/canvas/TMapCanvas.h"

namespace Orvex {
namespace {

using Test::Rectangle;
using Test::TTempDir;
using Test::TTestShape;
using Test::WriteTestLayer;

// A U open at the top: a bar 3 high along the bottom and two arms 3 wide.
// Its centroid (5, 4.42) lies in the notch, outside the shape.
const std::vector<TMapPoint> UShape{{0, 0}, {0, 10}, {3, 10}, {3, 3}, {7, 3}, {7, 10}, {10, 10}, {10, 0}, {0, 0}};

bool InNotch(const TMapPoint& p) { return p.X > 3 && p.X < 7 && p.Y > 3; }

// Text 7 pixels a character, 12 high, as a fixed stand-in for a font.
const TLabelMetrics FixedMetrics{[](const std::string& text) { return 7.0 * static_cast<double>(text.size()); }, 12, 2};

// A view of width x height pixels with its top left corner at (left, top) and scale map units a pixel.
TViewTransform ViewOf(double left, double top, double scale, int width, int height) {
    return {left, top, scale, width, height};
}

bool Overlap(const TPlacedLabel& a, const TPlacedLabel& b, double margin) {
    return a.Left < b.Left + b.Width + margin && b.Left < a.Left + a.Width + margin &&
           a.Top < b.Top + b.Height + margin && b.Top < a.Top + a.Height + margin;
}

void ExpectNoOverlaps(const std::vector<TPlacedLabel>& placed, double margin) {
    for (std::size_t i = 0; i < placed.size(); ++i)
        for (std::size_t j = i + 1; j < placed.size(); ++j)
            EXPECT_FALSE(Overlap(placed[i], placed[j], margin))
                << "labels of shapes " << placed[i].Shape << " and " << placed[j].Shape;
}

TEST(PoleOfInaccessibilityTest, FindsThePointFarthestFromTheEdges) {
    constexpr double Any = std::numeric_limits<double>::quiet_NaN();
    struct TCase {
        const char* Name;
        std::vector<std::vector<TMapPoint>> Rings;
        TMapPoint Expected;  // Any: every value along a band is as good
        double Distance;
    };
    const TCase cases[] = {
        {"square", {Rectangle(0, 0, 10, 10)}, {5, 5}, 5},
        {"wide rectangle", {Rectangle(0, 0, 100, 2)}, {Any, 1}, 1},
        // The hole takes the middle: the widest place is the band on the right.
        {"frame with a hole", {Rectangle(0, 0, 10, 10), Rectangle(1, 1, 6, 9, false)}, {8, Any}, 2},
        // Two islands: the larger one holds the point.
        {"islands", {Rectangle(0, 0, 2, 2), Rectangle(10, 0, 16, 6)}, {13, 3}, 3},
    };
    for (const TCase& c : cases) {
        std::vector<std::span<const TMapPoint>> rings(c.Rings.begin(), c.Rings.end());
        const TInteriorPoint pole = PoleOfInaccessibility(rings, 0.01);
        EXPECT_NEAR(pole.Distance, c.Distance, 0.02) << c.Name;
        if (!std::isnan(c.Expected.X)) {
            EXPECT_NEAR(pole.Point.X, c.Expected.X, 0.2) << c.Name;
        }
        if (!std::isnan(c.Expected.Y)) {
            EXPECT_NEAR(pole.Point.Y, c.Expected.Y, 0.2) << c.Name;
        }
    }
}

TEST(PoleOfInaccessibilityTest, LiesInsideAConcaveShapeWhoseCentroidIsOutside) {
    const std::vector<std::span<const TMapPoint>> rings{UShape};
    const TInteriorPoint pole = PoleOfInaccessibility(rings, 0.01);
    EXPECT_FALSE(InNotch(pole.Point)) << pole.Point.X << ", " << pole.Point.Y;
    EXPECT_TRUE(pole.Point.X > 0 && pole.Point.X < 10 && pole.Point.Y > 0 && pole.Point.Y < 10);
    // The largest circle fits at a bottom corner, touching the notch's corner:
    // radius 3 * sqrt(2) / (1 + sqrt(2)).
    EXPECT_NEAR(pole.Distance, 3 * std::sqrt(2.0) / (1 + std::sqrt(2.0)), 0.02);
}

TEST(PoleOfInaccessibilityTest, DegenerateRingsGiveNoDistance) {
    const std::vector<TMapPoint> line{{0, 0}, {5, 5}};
    const std::vector<TMapPoint> flat{{0, 0}, {5, 0}, {10, 0}, {0, 0}};
    for (const auto* ring : {&line, &flat}) {
        const std::vector<std::span<const TMapPoint>> rings{*ring};
        EXPECT_EQ(PoleOfInaccessibility(rings, 0.01).Distance, 0);
    }
    EXPECT_EQ(PoleOfInaccessibility({}, 0.01).Distance, 0);
}

class TLabelPlacerTest : public ::testing::Test {
protected:
    // A layer of shapes named by names, read back as the canvas reads it.
    TLabelLayer& Layer(const std::vector<TTestShape>& shapes, const std::vector<std::string>& names) {
        const auto shp = WriteTestLayer(dir.Path() / ("layer" + std::to_string(files.size())), 'P', shapes, names);
        files.push_back(std::make_unique<TShapeLayer>(shp));
        labels.push_back(std::make_unique<TLabelLayer>(*files.back(), ReadLabelNames(shp, "NAME")));
        return *labels.back();
    }
    std::vector<TPlacedLabel> Place(const TViewTransform& view) {
        std::vector<TLabelLayer*> layers;
        for (const auto& layer : labels) layers.push_back(layer.get());
        return PlaceLabels(layers, view, FixedMetrics);
    }

    TTempDir dir;
    std::vector<std::unique_ptr<TShapeLayer>> files;
    std::vector<std::unique_ptr<TLabelLayer>> labels;
};

TEST_F(TLabelPlacerTest, EverySquareOfAGridGetsItsLabelInsideItWithoutOverlaps) {
    std::vector<TTestShape> squares;
    std::vector<std::string> names;
    for (int row = 0; row < 5; ++row)
        for (int column = 0; column < 5; ++column) {
            squares.push_back({Rectangle(column, row, column + 1, row + 1)});
            names.push_back(std::string(1, static_cast<char>('A' + column)) + std::to_string(row + 1));
        }
    Layer(squares, names);
    // 60 pixels a square.
    const auto placed = Place(ViewOf(0, 5, 1.0 / 60, 300, 300));
    ASSERT_EQ(placed.size(), 25u);
    ExpectNoOverlaps(placed, FixedMetrics.Margin);
    for (const TPlacedLabel& label : placed) {
        const int column = label.Shape % 5, row = label.Shape / 5;
        EXPECT_NEAR(label.Left + label.Width / 2, column * 60 + 30, 1) << names[label.Shape];
        EXPECT_NEAR(label.Top + label.Height / 2, 300 - row * 60 - 30, 1) << names[label.Shape];
        EXPECT_EQ(label.Width, 14);
    }
}

TEST_F(TLabelPlacerTest, ShapesSmallerThanTheirTextAreSkipped) {
    Layer({{Rectangle(0, 0, 1, 1)}, {Rectangle(2, 0, 3, 1)}, {Rectangle(4, 0, 5, 1)}, {Rectangle(0, 2, 5, 3)}},
          {"Ab", "A much longer name", "", "Wide"});
    struct TCase {
        double PixelsPerUnit;
        std::vector<int> Labelled;
    };
    // At 40 pixels a unit "Ab" (14 px) fits its square and the long name
    // (126 px) does not; an empty name is never drawn; at 10 a unit the
    // squares are lower than the text and only the wide bar (50 x 10) is
    // left, yet lower than the text too.
    const TCase cases[] = {{40, {0, 3}}, {200, {0, 1, 3}}, {10, {}}};
    for (const TCase& c : cases) {
        const auto placed = Place(ViewOf(-1, 4, 1 / c.PixelsPerUnit, static_cast<int>(7 * c.PixelsPerUnit),
                                         static_cast<int>(5 * c.PixelsPerUnit)));
        std::vector<int> shapes;
        for (const TPlacedLabel& label : placed) shapes.push_back(label.Shape);
        std::sort(shapes.begin(), shapes.end());
        EXPECT_EQ(shapes, c.Labelled) << c.PixelsPerUnit << " pixels a unit";
    }
}

TEST_F(TLabelPlacerTest, ARowOfLongNamesKeepsTheLargestAndDropsWhatWouldOverlap) {
    // Overlapping bars, each wide enough for its name, growing to the right:
    // their interior points lie a unit (20 px) apart, their names are 84 px wide.
    std::vector<TTestShape> bars;
    std::vector<std::string> names;
    for (int i = 0; i < 10; ++i) {
        bars.push_back({Rectangle(i, 0, i + 6 + i * 0.1, 2)});
        names.push_back("Long name " + std::to_string(i) + "!");
    }
    Layer(bars, names);
    const auto placed = Place(ViewOf(-1, 3, 1.0 / 20, 440, 80));
    ASSERT_FALSE(placed.empty());
    ExpectNoOverlaps(placed, FixedMetrics.Margin);
    EXPECT_LT(placed.size(), 10u);
    EXPECT_EQ(placed.front().Shape, 9) << "the largest shape is labelled first";
    // Nothing that was dropped would have fitted among those kept.
    for (int shape = 0; shape < 10; ++shape) {
        if (std::any_of(placed.begin(), placed.end(), [&](const TPlacedLabel& l) { return l.Shape == shape; }))
            continue;
        TPlacedLabel wanted = placed.front();
        wanted.Shape = shape;
        wanted.Left = (shape + (6 + shape * 0.1) / 2 + 1) * 20 - wanted.Width / 2;
        EXPECT_TRUE(std::any_of(placed.begin(), placed.end(),
                                [&](const TPlacedLabel& l) { return Overlap(l, wanted, FixedMetrics.Margin); }))
            << "shape " << shape;
    }
}

TEST_F(TLabelPlacerTest, OnlyShapesInViewAndInsideTheImageAreLabelled) {
    Layer({{Rectangle(0, 0, 2, 2)}, {Rectangle(10, 0, 12, 2)}, {Rectangle(4, 0, 6, 2)}}, {"In", "Out", "Cut"});
    // The view shows x from -1 to 5.5: the third square is cut at its middle,
    // where its label would be.
    const auto placed = Place(ViewOf(-1, 3, 1.0 / 20, 130, 80));
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].Shape, 0);
}

TEST(LabelNamesTest, ReadsTheFieldOfEveryRecordAndNothingWithoutIt) {
    TTempDir dir;
    const auto shp = WriteTestLayer(dir.Path() / "names", 'P', {{Rectangle(0, 0, 1, 1)}, {Rectangle(1, 0, 2, 1)}},
                                    {"Do\xF1"
                                     "a Ana",
                                     "  Luna  "});
    EXPECT_EQ(ReadLabelNames(shp, "NAME"), (std::vector<std::string>{"Do\xC3\xB1"
                                                                     "a Ana",
                                                                     "Luna"}));
    EXPECT_EQ(ReadLabelNames(shp, "name").size(), 2u) << "field names match without regard to case";
    EXPECT_TRUE(ReadLabelNames(shp, "NAMELSAD").empty());
    EXPECT_TRUE(ReadLabelNames(dir.Path() / "missing.shp", "NAME").empty());
}

// The canvas draws labels into an image of its own over the picture.
class TCanvasLabelTest : public ::testing::Test {
protected:
    void SetUp() override {
        canvas.resize(401, 301);
        county = canvas.AddLayer(WriteTestLayer(dir.Path() / "county", 'P', {{UShape}}, {"Unity"}), true);
        canvas.SetShapeLayerFillColor(county, 0x0040A0E0);
        canvas.SetShapeLayerLineColor(county, 0);
        canvas.ZoomToMaxExtents();
    }
    QImage Picture() { return canvas.grab().toImage(); }
    void Mouse(QEvent::Type type, QPointF position, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, position, canvas.mapToGlobal(position), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&canvas, &event);
    }
    // The pixels where two pictures differ, as a box.
    static QRect Changed(const QImage& a, const QImage& b) {
        QRect box;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                if (a.pixel(x, y) != b.pixel(x, y)) box |= QRect(x, y, 1, 1);
        return box;
    }

    TTempDir dir;
    TMapCanvas canvas;
    int county = -1;
};

TEST_F(TCanvasLabelTest, ALabelAppearsAtTheInteriorPointAndGoesWithItsField) {
    const QImage plain = Picture();
    const int renders = canvas.RenderCount();
    canvas.SetLayerLabelField(county, "NAME");
    const QImage labelled = Picture();
    EXPECT_EQ(canvas.RenderCount(), renders) << "labels are drawn without drawing the layers again";
    ASSERT_EQ(canvas.PlacedLabels().size(), 1u);
    const TPlacedLabel& label = canvas.PlacedLabels().front();

    const std::vector<std::span<const TMapPoint>> rings{UShape};
    const TMapPoint pole = canvas.ProjToPixel(PoleOfInaccessibility(rings, 0.01).Point);
    EXPECT_NEAR(label.Left + label.Width / 2, pole.X + 0.5, 1);
    EXPECT_NEAR(label.Top + label.Height / 2, pole.Y + 0.5, 1);
    const QRect changed = Changed(plain, labelled);
    ASSERT_FALSE(changed.isEmpty()) << "the label shows";
    const QRectF halo = QRectF(label.Left, label.Top, label.Width, label.Height).adjusted(-3, -3, 3, 3);
    EXPECT_TRUE(halo.contains(QRectF(changed))) << "only the label's pixels change";
    EXPECT_FALSE(InNotch(canvas.PixelToProj(changed.center().x(), changed.center().y())));

    canvas.SetLayerLabelField(county, "");
    EXPECT_EQ(Picture(), plain);
    canvas.SetLayerLabelField(county, "NO_SUCH_FIELD");
    EXPECT_EQ(Picture(), plain) << "a layer without the field has no labels";
}

TEST_F(TCanvasLabelTest, APanDragMovesTheLabelsWithoutPlacingThemAgain) {
    canvas.SetLayerLabelField(county, "NAME");
    canvas.SetCursorMode(TCursorMode::Pan);
    const QImage before = Picture();
    ASSERT_EQ(canvas.PlacedLabels().size(), 1u);
    const TPlacedLabel label = canvas.PlacedLabels().front();
    const int placements = canvas.LabelPlacementCount();

    Mouse(QEvent::MouseButtonPress, {200, 150}, Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseMove, {230, 160}, Qt::NoButton, Qt::LeftButton);
    Mouse(QEvent::MouseMove, {260, 170}, Qt::NoButton, Qt::LeftButton);
    const QImage dragged = Picture();
    EXPECT_EQ(canvas.LabelPlacementCount(), placements) << "a drag moves the labels, it does not place them";
    const QRect box = QRectF(label.Left, label.Top, label.Width, label.Height).toAlignedRect().adjusted(-2, -2, 2, 2);
    EXPECT_EQ(dragged.copy(box.translated(60, 20)), before.copy(box)) << "the label moved with the map";

    Mouse(QEvent::MouseButtonRelease, {260, 170}, Qt::LeftButton, Qt::NoButton);
    (void)Picture();
    EXPECT_EQ(canvas.LabelPlacementCount(), placements + 1) << "the new view is labelled once";
}

}  // namespace
}  // namespace Orvex
