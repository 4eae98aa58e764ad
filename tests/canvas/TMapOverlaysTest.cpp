/*
 * Checks the canvas's legend and scale-bar overlays against shape layers written to a temporary
 * directory. Legend tests set the view, redraw and read Overlays().LegendRows(). Picture tests
 * grab the widget and compare pixels at the overlays' frame corners, or whole regions, with a bare
 * grab. RenderCount tells when the layers were redrawn: showing an overlay or dragging does not
 * redraw them, and releasing a pan drag redraws them once.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>

#include "TTestSupport.h"
#include "canvas/TCanvasTestSupport.h"
#include "map/canvas/TMapCanvas.h"
#include "map/canvas/TMapOverlays.h"

namespace Orvex {
namespace {

using Test::ColorAt;
using Test::Rectangle;
using Test::TTempDir;
using Test::WriteTestLayer;

constexpr TMapColor CountyFill = 0x0040A0E0;
constexpr TMapColor RoadColor = 0x00C00000;
constexpr TMapColor LandmarkColor = 0x000000C0;
// The overlays' frame, and where its corners fall on a 401 x 301 canvas.
constexpr TMapColor FrameGrey = 0x00808080;
// 401 - 8 - 1 = 392 puts the legend's corner 8 px in from the right edge, whose last pixel is 400.
const QPoint LegendTopRight(401 - 8 - 1, 8);
// Likewise y = 301 - 8 - 1 = 292, 8 px up from the bottom row 300.
const QPoint ScaleBarBottomLeft(8, 301 - 8 - 1);

// Sends synchronously, so each press, move or release is handled before the next grab.
void SendMouse(QWidget& widget, QEvent::Type type, QPointF position, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, position, widget.mapToGlobal(position), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &event);
}

// Keeps only the captions, so the legend's row order can be compared in one expression.
std::vector<std::string> Captions(const std::vector<TLegendRow>& rows) {
    std::vector<std::string> captions;
    for (const TLegendRow& row : rows) captions.push_back(row.Caption);
    return captions;
}

// Counties drawn as the engine draws them: a county square and its roads
// at (0,0)-(10,10), the roads of a second county far east at x = 100, a
// landmark at (50, 50), hydrography with two small lakes at the corners of
// (0,0)-(21,21) (its bounds cover the middle but no lake does), and a
// hidden layer on top of the county.
class TMapOverlaysTest : public ::testing::Test {
protected:
    // The legend lists rows in the order layers were added, so reordering these calls changes the
    // expected vectors below.
    void SetUp() override {
        canvas.resize(401, 301);
        const int county = Add("county", 'P', {{Rectangle(0, 0, 10, 10)}}, "Counties");
        canvas.SetShapeLayerFillColor(county, CountyFill);
        // The Counties legend row is expected to carry this zero line colour.
        canvas.SetShapeLayerLineColor(county, 0);
        const int road = Add("road1", 'L', {{{{1, 5}, {9, 5}}}}, "Roads");
        canvas.SetShapeLayerLineColor(road, RoadColor);
        const int farRoad = Add("road2", 'L', {{{{100, 5}, {109, 5}}}}, "Roads");
        // Unlike the first Roads layer's colour, so the shared row can be shown to take the first
        // layer's.
        canvas.SetShapeLayerLineColor(farRoad, 0x0000FF00);
        const int landmark = Add("landmark", 'X', {{{{50, 50}}}}, "Landmarks");
        canvas.SetShapeLayerPointColor(landmark, LandmarkColor);
        Add("lakes", 'P', {{Rectangle(0, 0, 1, 1)}, {Rectangle(20, 20, 21, 21)}}, "Lakes");
        // Added not shown, so "Hidden" never reaches the legend, though its square lies inside
        // every view that shows the county.
        hidden = canvas.AddLayer(WriteTestLayer(dir.Path() / "hidden", 'P', {{Rectangle(2, 2, 8, 8)}}), false);
        canvas.SetLayerCaption(hidden, "Hidden");
    }

    int Add(const char* name, char kind, const std::vector<Orvex::Test::TTestShape>& shapes, const char* caption) {
        const int handle = canvas.AddLayer(WriteTestLayer(dir.Path() / name, kind, shapes), true);
        canvas.SetLayerCaption(handle, caption);
        return handle;
    }

    std::vector<std::string> LegendFor(const TMapBox& box) {
        // Rows are read only after the new view is redrawn.
        canvas.SetExtents(box);
        canvas.Redraw();
        return Captions(canvas.Overlays().LegendRows());
    }

    QImage Picture() { return canvas.grab().toImage(); }

    TTempDir dir;
    TMapCanvas canvas;
    int hidden = -1;
};

TEST_F(TMapOverlaysTest, TheLegendListsTheShownLayersWithShapesInTheViewOncePerCaption) {
    using V = std::vector<std::string>;
    // Takes the county, the first road and the lake at the origin; the road at x = 100 and the
    // landmark at (50, 50) lie outside.
    EXPECT_EQ(LegendFor({-1, -1, 11, 11}), (V{"Counties", "Roads", "Lakes"}));
    EXPECT_EQ(LegendFor({5.5, 5.5, 15, 15}), (V{"Counties"})) << "the lakes' bounds meet the view, no lake does";
    EXPECT_EQ(LegendFor({99, 0, 110, 10}), (V{"Roads"}));
    EXPECT_EQ(LegendFor({40, 40, 60, 60}), (V{"Landmarks"}));
    EXPECT_EQ(LegendFor({200, 200, 210, 210}), V{});
    // Both Roads layers are in view yet give a single row.
    EXPECT_EQ(LegendFor({-1, -1, 111, 60}), (V{"Counties", "Roads", "Landmarks", "Lakes"}));

    // One row per caption, in the first layer's colours and of its kind.
    const auto& rows = canvas.Overlays().LegendRows();
    // Point is compared with itself, so a polygon row's point colour goes unchecked.
    EXPECT_EQ(rows[0], (TLegendRow{"Counties", TShapeKind::Polygon, CountyFill, 0, rows[0].Point}));
    EXPECT_EQ(rows[1].Kind, TShapeKind::Line);
    EXPECT_EQ(rows[1].Line, RoadColor);
    EXPECT_EQ(rows[2].Kind, TShapeKind::Point);
    EXPECT_EQ(rows[2].Point, LandmarkColor);
}

TEST_F(TMapOverlaysTest, TheLegendFollowsCaptionsColoursAndVisibility) {
    EXPECT_EQ(LegendFor({-1, -1, 11, 11}).size(), 3u);
    // A layer without a caption is named by its file.
    const int plain = canvas.AddLayer(WriteTestLayer(dir.Path() / "tracts", 'P', {{Rectangle(3, 3, 4, 4)}}), true);
    canvas.Redraw();
    // The uncaptioned layer, added last, gives the last row, named from its file.
    EXPECT_EQ(Captions(canvas.Overlays().LegendRows()).back(), "tracts");
    canvas.SetLayerCaption(plain, "Census Tracts");
    canvas.SetShapeLayerFillColor(plain, 0x00123456);
    canvas.Redraw();
    EXPECT_EQ(canvas.Overlays().LegendRows().back(), (TLegendRow{"Census Tracts", TShapeKind::Polygon, 0x00123456, 0,
                                                                 canvas.Overlays().LegendRows().back().Point}));
}

TEST_F(TMapOverlaysTest, OverlaysAreDrawnOverThePictureAndGoWhenHidden) {
    canvas.SetExtents({-1, -1, 11, 11});
    // No overlay is shown yet, so neither corner below is frame grey.
    const QImage bare = Picture();
    const int renders = canvas.RenderCount();
    EXPECT_NE(ColorAt(bare, LegendTopRight.x(), LegendTopRight.y()), FrameGrey);
    EXPECT_NE(ColorAt(bare, ScaleBarBottomLeft.x(), ScaleBarBottomLeft.y()), FrameGrey);

    canvas.SetLegendShown(true);
    QImage shown = Picture();
    EXPECT_EQ(ColorAt(shown, LegendTopRight.x(), LegendTopRight.y()), FrameGrey);
    // The lower-left quarter, where the scale bar goes, is still the bare map.
    EXPECT_EQ(shown.copy(0, 150, 200, 151), bare.copy(0, 150, 200, 151)) << "no scale bar yet";

    canvas.SetScaleBarShown(true);
    shown = Picture();
    EXPECT_EQ(ColorAt(shown, ScaleBarBottomLeft.x(), ScaleBarBottomLeft.y()), FrameGrey);
    // Over the map: everything away from the two corners is the map's.
    EXPECT_EQ(shown.copy(0, 0, 200, 150), bare.copy(0, 0, 200, 150));
    EXPECT_EQ(shown.copy(201, 150, 200, 151), bare.copy(201, 150, 200, 151));
    EXPECT_EQ(canvas.RenderCount(), renders) << "showing an overlay does not redraw the layers";

    canvas.SetLegendShown(false);
    canvas.SetScaleBarShown(false);
    EXPECT_EQ(Picture(), bare);
}

// A scale bar measures the map; over a map that shows no layer it is left out.
TEST_F(TMapOverlaysTest, TheScaleBarIsLeftOutWhileNoLayerIsDrawn) {
    canvas.SetExtents({-1, -1, 11, 11});
    canvas.SetScaleBarShown(true);
    const auto scaleBarShows = [&] {
        const QImage picture = Picture();
        return ColorAt(picture, ScaleBarBottomLeft.x(), ScaleBarBottomLeft.y()) == FrameGrey;
    };
    EXPECT_TRUE(scaleBarShows());
    // With no layers there is nothing to measure, so the corner loses its frame grey.
    canvas.RemoveAllLayers();
    EXPECT_FALSE(scaleBarShows()) << "no layers";
    Add("lake2", 'P', {{Rectangle(0, 0, 1, 1)}}, "Lakes");
    EXPECT_TRUE(scaleBarShows());
    canvas.RemoveAllLayers();
    canvas.AddLayer(WriteTestLayer(dir.Path() / "hidden2", 'P', {{Rectangle(2, 2, 8, 8)}}), false);
    // Shown, but an empty file with no shapes to draw.
    canvas.AddLayer(WriteTestLayer(dir.Path() / "empty", 'L', {}), true);
    EXPECT_FALSE(scaleBarShows()) << "only a hidden layer and one without shapes";
}

TEST_F(TMapOverlaysTest, APanDragMovesTheMapUnderOverlaysThatStayPut) {
    canvas.SetExtents({-1, -1, 11, 11});
    canvas.SetLegendShown(true);
    canvas.SetScaleBarShown(true);
    // In pan mode a left-button drag moves the view.
    canvas.SetCursorMode(TCursorMode::Pan);
    (void)Picture();
    // The grab has settled any pending render, so this is the drag's baseline.
    const int renders = canvas.RenderCount();
    const auto rows = canvas.Overlays().LegendRows();

    SendMouse(canvas, QEvent::MouseButtonPress, {200, 150}, Qt::LeftButton, Qt::LeftButton);
    for (int step = 1; step <= 10; ++step) {
        // Each step moves 20 px further left, reaching x = 0 at step 10, 200 px in all.
        SendMouse(canvas, QEvent::MouseMove, {200.0 - 20 * step, 150}, Qt::NoButton, Qt::LeftButton);
        const QImage dragged = Picture();
        EXPECT_EQ(ColorAt(dragged, LegendTopRight.x(), LegendTopRight.y()), FrameGrey);
        EXPECT_EQ(ColorAt(dragged, ScaleBarBottomLeft.x(), ScaleBarBottomLeft.y()), FrameGrey);
    }
    EXPECT_EQ(canvas.RenderCount(), renders) << "a drag moves the image, it does not redraw";
    EXPECT_EQ(canvas.Overlays().LegendRows(), rows);

    SendMouse(canvas, QEvent::MouseButtonRelease, {0, 150}, Qt::LeftButton, Qt::NoButton);
    (void)Picture();
    // The release causes exactly one render at the new view.
    EXPECT_EQ(canvas.RenderCount(), renders + 1);
    // The view moved 200 px (8 degrees) east, past the lake at the origin.
    EXPECT_EQ(Captions(canvas.Overlays().LegendRows()), (std::vector<std::string>{"Counties", "Roads"}));
}

}  // namespace
}  // namespace Orvex
