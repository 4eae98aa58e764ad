#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QWheelEvent>
#include <climits>
#include <cmath>
#include <numbers>

#include "TTestSupport.h"
#include "app/TOrvexError.h"
#include "canvas/TCanvasTestSupport.h"
#include "map/canvas/TMapCanvas.h"

namespace Orvex {
namespace {

using Test::ColorAt;
using Test::Rectangle;
using Test::TTempDir;
using Test::WriteTestLayer;

constexpr TMapColor White = 0x00FFFFFF;
constexpr TMapColor CountyFill = 0x0040A0E0;
constexpr TMapColor RoadColor = 0x00C00000;
constexpr TMapColor LandmarkColor = 0x000000C0;

void SendMouse(QWidget& widget, QEvent::Type type, QPointF position, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMouseEvent event(type, position, widget.mapToGlobal(position), button, buttons, modifiers);
    QCoreApplication::sendEvent(&widget, &event);
}

void Click(QWidget& widget, QPointF position) {
    SendMouse(widget, QEvent::MouseButtonPress, position, Qt::LeftButton, Qt::LeftButton);
    SendMouse(widget, QEvent::MouseButtonRelease, position, Qt::LeftButton, Qt::NoButton);
}

void Wheel(QWidget& widget, QPointF position, int delta) {
    QWheelEvent event(position, widget.mapToGlobal(position), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&widget, &event);
}

void Key(QWidget& widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(&widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QCoreApplication::sendEvent(&widget, &release);
}

void ExpectBox(const TMapBox& actual, const TMapBox& expected, double tolerance = 1e-9) {
    EXPECT_NEAR(actual.MinX, expected.MinX, tolerance);
    EXPECT_NEAR(actual.MinY, expected.MinY, tolerance);
    EXPECT_NEAR(actual.MaxX, expected.MaxX, tolerance);
    EXPECT_NEAR(actual.MaxY, expected.MaxY, tolerance);
}

TMapPoint Centre(const TMapBox& box) { return {(box.MinX + box.MaxX) / 2, (box.MinY + box.MaxY) / 2}; }

// A 401 x 301 canvas (odd, so that the centre of the layers falls inside
// a pixel rather than between two) with a county square (0,0)-(10,10), a road along y = 5
// and a landmark at (2, 8), coloured as the engine colours them. Drawn
// sharp: the checks read single pixels of outlines and count whole pixels
// across picked shapes (smooth drawing has its own tests).
class TMapCanvasTest : public ::testing::Test {
protected:
    void SetUp() override {
        canvas.resize(401, 301);
        canvas.SetAntialiased(false);
        county = canvas.AddLayer(WriteTestLayer(dir.Path() / "county", 'P', {{Rectangle(0, 0, 10, 10)}}), true);
        canvas.SetShapeLayerFillColor(county, CountyFill);
        canvas.SetShapeLayerLineColor(county, 0);
        road = canvas.AddLayer(WriteTestLayer(dir.Path() / "road", 'L', {{{{1, 5}, {5, 5}, {9, 5}}}}), true);
        canvas.SetShapeLayerLineColor(road, RoadColor);
        landmark = canvas.AddLayer(WriteTestLayer(dir.Path() / "landmark", 'X', {{{{2, 8}}}}), true);
        canvas.SetShapeLayerPointColor(landmark, LandmarkColor);
        canvas.ZoomToMaxExtents();
    }

    // The pixel that shows a map point.
    QPoint PixelOf(const TMapPoint& point) const {
        const TMapPoint p = canvas.ProjToPixel(point);
        return {static_cast<int>(std::floor(p.X + 0.5)), static_cast<int>(std::floor(p.Y + 0.5))};
    }
    TMapColor ColorOf(const QImage& image, const TMapPoint& point) const {
        const QPoint pixel = PixelOf(point);
        return ColorAt(image, pixel.x(), pixel.y());
    }
    QImage Picture() { return canvas.grab().toImage(); }

    TTempDir dir;
    TMapCanvas canvas;
    int county = -1, road = -1, landmark = -1;
};

TEST_F(TMapCanvasTest, DrawsEachLayerInItsColours) {
    const QImage image = Picture();
    EXPECT_EQ(ColorOf(image, {5, 2}), CountyFill);
    EXPECT_EQ(ColorOf(image, {3, 5}), RoadColor);
    EXPECT_EQ(ColorOf(image, {2, 8}), LandmarkColor);
    EXPECT_EQ(ColorOf(image, {0, 5}), 0u) << "county outline";
    EXPECT_EQ(ColorOf(image, {-0.1, 5}), White);
    // The full extent shows the layers with a small margin, centred.
    const TMapBox shown = canvas.Extents();
    EXPECT_NEAR(Centre(shown).X, 5, 1e-9);
    EXPECT_NEAR(Centre(shown).Y, 5, 1e-9);
    EXPECT_NEAR(shown.MaxY - shown.MinY, 10.4, 1e-9);
    // In the proportions of latitude 5, where a degree of longitude is a little shorter.
    EXPECT_NEAR(shown.MaxX - shown.MinX, 10.4 * 401 / 301 * TViewTransform::LongitudeFactorAt(5), 1e-9);
    EXPECT_EQ(canvas.LayerShapeType(road), ShapeTypeArc);
    EXPECT_EQ(canvas.LayerFileName(landmark).filename(), "landmark.shp");
}

TEST_F(TMapCanvasTest, ShapeColoursLastUntilTheLayerColourIsSet) {
    canvas.SetShapeFillColor(county, 0, 0x0000FFFF);
    canvas.SetShapeLineColor(road, 0, 0x00FF00FF);
    QImage image = Picture();
    EXPECT_EQ(ColorOf(image, {5, 2}), 0x0000FFFFu);
    EXPECT_EQ(ColorOf(image, {3, 5}), 0x00FF00FFu);

    canvas.SetShapeLayerFillColor(county, canvas.ShapeLayerFillColor(county));
    canvas.SetShapeLayerLineColor(road, canvas.ShapeLayerLineColor(road));
    image = Picture();
    EXPECT_EQ(ColorOf(image, {5, 2}), CountyFill);
    EXPECT_EQ(ColorOf(image, {3, 5}), RoadColor);
}

TEST_F(TMapCanvasTest, APickedLineOrPointIsDrawnThicker) {
    // Pixels of colour in an unbroken run through the pixel of point, across
    // (down the column) or along (the row).
    const auto run = [&](const QImage& image, const TMapPoint& point, TMapColor color, bool down) {
        const QPoint at = PixelOf(point);
        const auto same = [&](int step) {
            return down ? ColorAt(image, at.x(), at.y() + step) == color
                        : ColorAt(image, at.x() + step, at.y()) == color;
        };
        if (!same(0)) return 0;
        int count = 1;
        for (int step = 1; same(step); ++step) ++count;
        for (int step = -1; same(step); --step) ++count;
        return count;
    };
    QImage image = Picture();
    EXPECT_EQ(run(image, {3, 5}, RoadColor, true), 1);
    EXPECT_EQ(run(image, {2, 8}, LandmarkColor, false), 5);

    constexpr TMapColor Picked = 0x00FF00FF;
    canvas.SetShapeLineColor(road, 0, Picked);
    canvas.SetShapeLineColor(landmark, 0, Picked);
    image = Picture();
    EXPECT_EQ(run(image, {3, 5}, Picked, true), TLayerRenderer::PickedLineWidth);
    EXPECT_EQ(run(image, {2, 8}, Picked, false), 5 + TLayerRenderer::PickedPointGrowth);
    EXPECT_EQ(run(image, {2, 8}, Picked, true), 5 + TLayerRenderer::PickedPointGrowth);
}

TEST_F(TMapCanvasTest, LaterLayersDrawOverEarlierOnes) {
    const int cover = canvas.AddLayer(WriteTestLayer(dir.Path() / "cover", 'P', {{Rectangle(4, 1, 6, 3)}}), true);
    canvas.SetShapeLayerFillColor(cover, 0x00008000);
    ASSERT_EQ(canvas.NumLayers(), 4);
    EXPECT_EQ(canvas.LayerHandle(3), cover);
    EXPECT_EQ(ColorOf(Picture(), {5, 2}), 0x00008000u);

    canvas.RemoveAllLayers();
    EXPECT_EQ(canvas.NumLayers(), 0);
    EXPECT_EQ(ColorOf(Picture(), {5, 2}), White);
    EXPECT_THROW((void)canvas.LayerHandle(0), TOrvexError);
    EXPECT_THROW(canvas.SetShapeLayerFillColor(cover, 0), TOrvexError);
}

TEST_F(TMapCanvasTest, ALockedMapDrawsOnceWhenUnlocked) {
    (void)Picture();
    const int before = canvas.RenderCount();
    canvas.LockWindow(true);
    canvas.RemoveAllLayers();
    const int layer = canvas.AddLayer(WriteTestLayer(dir.Path() / "other", 'P', {{Rectangle(0, 0, 10, 10)}}), true);
    canvas.SetShapeLayerFillColor(layer, 0x00808080);
    canvas.ZoomToMaxExtents();
    EXPECT_EQ(ColorOf(Picture(), {5, 2}), CountyFill) << "the locked map keeps its picture";
    EXPECT_EQ(canvas.RenderCount(), before);
    canvas.LockWindow(false);
    EXPECT_EQ(ColorOf(Picture(), {5, 2}), 0x00808080u);
    EXPECT_EQ(canvas.RenderCount(), before + 1);
}

TEST_F(TMapCanvasTest, PixelAndMapPositionsConvertBothWays) {
    const TMapBox shown = canvas.Extents();
    const double scaleX = (shown.MaxX - shown.MinX) / 401, scaleY = (shown.MaxY - shown.MinY) / 301;
    // Pixel positions name pixel centres.
    const TMapPoint topLeft = canvas.PixelToProj(0, 0);
    EXPECT_NEAR(topLeft.X, shown.MinX + scaleX / 2, 1e-12);
    EXPECT_NEAR(topLeft.Y, shown.MaxY - scaleY / 2, 1e-12);
    for (const auto& [x, y] : {std::pair{0.0, 0.0}, {400.0, 300.0}, {123.5, 17.25}, {-40.0, 500.0}}) {
        const TMapPoint back = canvas.ProjToPixel(canvas.PixelToProj(x, y));
        EXPECT_NEAR(back.X, x, 1e-9);
        EXPECT_NEAR(back.Y, y, 1e-9);
    }
    // x is the longitude, growing to the right; y the latitude, growing upwards.
    EXPECT_GT(canvas.PixelToProj(10, 0).X, canvas.PixelToProj(0, 0).X);
    EXPECT_LT(canvas.PixelToProj(0, 10).Y, canvas.PixelToProj(0, 0).Y);
}

TEST_F(TMapCanvasTest, ZoomInAndOutByClickCentreWhereClicked) {
    const TMapBox start = canvas.Extents();
    const QPointF where(100, 80);
    const TMapPoint clicked = canvas.PixelToProj(where.x(), where.y());
    canvas.SetCursorMode(TCursorMode::ZoomIn);
    Click(canvas, where);
    TMapBox shown = canvas.Extents();
    EXPECT_NEAR(Centre(shown).X, clicked.X, 1e-9);
    EXPECT_NEAR(Centre(shown).Y, clicked.Y, 1e-9);
    // Degrees of latitude per pixel halve; those of longitude follow the new centre's latitude.
    EXPECT_NEAR(shown.MaxY - shown.MinY, (start.MaxY - start.MinY) / 2, 1e-9);

    canvas.SetCursorMode(TCursorMode::ZoomOut);
    const TMapPoint clickedOut = canvas.PixelToProj(300, 200);
    Click(canvas, QPointF(300, 200));
    shown = canvas.Extents();
    EXPECT_NEAR(Centre(shown).X, clickedOut.X, 1e-9);
    EXPECT_NEAR(shown.MaxY - shown.MinY, start.MaxY - start.MinY, 1e-9);
}

TEST_F(TMapCanvasTest, ZoomInDragShowsTheBoxDrawn) {
    canvas.SetCursorMode(TCursorMode::ZoomIn);
    const TMapPoint a = canvas.PixelToProj(49.5, 29.5), b = canvas.PixelToProj(249.5, 129.5);
    SendMouse(canvas, QEvent::MouseButtonPress, {50, 30}, Qt::LeftButton, Qt::LeftButton);
    SendMouse(canvas, QEvent::MouseMove, {150, 80}, Qt::NoButton, Qt::LeftButton);
    SendMouse(canvas, QEvent::MouseMove, {250, 130}, Qt::NoButton, Qt::LeftButton);
    SendMouse(canvas, QEvent::MouseButtonRelease, {250, 130}, Qt::LeftButton, Qt::NoButton);
    // The box is 200 x 100 pixels, so at 401 x 301 its width decides the scale.
    const TMapBox shown = canvas.Extents();
    EXPECT_NEAR(shown.MinX, a.X, 1e-9);
    EXPECT_NEAR(shown.MaxX, b.X, 1e-9);
    EXPECT_NEAR(Centre(shown).Y, (a.Y + b.Y) / 2, 1e-9);
}

TEST_F(TMapCanvasTest, PanMovesTheLastImageAndDrawsOnceWhenReleased) {
    canvas.SetCursorMode(TCursorMode::Pan);
    const QImage before = Picture();
    const int renders = canvas.RenderCount();
    const TMapBox start = canvas.Extents();
    const double scaleX = (start.MaxX - start.MinX) / 401, scaleY = (start.MaxY - start.MinY) / 301;
    const QPoint county = PixelOf({5, 2});

    SendMouse(canvas, QEvent::MouseButtonPress, {200, 150}, Qt::LeftButton, Qt::LeftButton);
    SendMouse(canvas, QEvent::MouseMove, {230, 160}, Qt::NoButton, Qt::LeftButton);
    SendMouse(canvas, QEvent::MouseMove, {260, 170}, Qt::NoButton, Qt::LeftButton);
    const QImage dragged = Picture();
    EXPECT_EQ(canvas.RenderCount(), renders) << "a drag moves the image, it does not redraw";
    // The map follows the hand: what was under the pointer is still under it.
    EXPECT_EQ(ColorAt(dragged, county.x() + 60, county.y() + 20), CountyFill);
    EXPECT_EQ(ColorAt(dragged, 10, 10), White);
    EXPECT_NEAR(canvas.Extents().MinX, start.MinX - 60 * scaleX, 1e-9);
    EXPECT_NEAR(canvas.Extents().MaxY, start.MaxY + 20 * scaleY, 1e-9);

    SendMouse(canvas, QEvent::MouseButtonRelease, {260, 170}, Qt::LeftButton, Qt::NoButton);
    const QImage after = Picture();
    EXPECT_EQ(canvas.RenderCount(), renders + 1);
    EXPECT_EQ(after.copy(60, 20, 341, 281), before.copy(0, 0, 341, 281)) << "the redraw matches the moved image";
}

TEST_F(TMapCanvasTest, TheWheelZoomsAboutThePointerInEveryMode) {
    for (const TCursorMode mode : {TCursorMode::ZoomIn, TCursorMode::Pan, TCursorMode::Select}) {
        canvas.SetCursorMode(mode);
        canvas.ZoomToMaxExtents();
        const TMapBox start = canvas.Extents();
        const QPointF pointer(90, 210);
        const TMapPoint under = canvas.PixelToProj(pointer.x(), pointer.y());
        // One notch: the square root of two closer, the point under the pointer staying there.
        Wheel(canvas, pointer, 120);
        TMapBox shown = canvas.Extents();
        EXPECT_NEAR(shown.MaxY - shown.MinY, (start.MaxY - start.MinY) / std::sqrt(2.0), 1e-9);
        TMapPoint still = canvas.PixelToProj(pointer.x(), pointer.y());
        EXPECT_NEAR(still.X, under.X, 1e-9);
        EXPECT_NEAR(still.Y, under.Y, 1e-9);
        // Three notches away: twice as far as at the start, the same point still under the pointer.
        Wheel(canvas, pointer, -360);
        shown = canvas.Extents();
        EXPECT_NEAR(shown.MaxY - shown.MinY, 2 * (start.MaxY - start.MinY), 1e-9);
        still = canvas.PixelToProj(pointer.x(), pointer.y());
        EXPECT_NEAR(still.X, under.X, 1e-9);
        EXPECT_NEAR(still.Y, under.Y, 1e-9);
    }
}

TEST_F(TMapCanvasTest, KeysZoomAboutTheCentrePanByAQuarterAndShowTheFullExtent) {
    const TMapBox full = canvas.Extents();
    const double w = full.MaxX - full.MinX;
    const double h = full.MaxY - full.MinY;
    const TMapPoint centre = Centre(full);
    struct TCase {
        int Key;
        Qt::KeyboardModifiers Modifiers;
        double Factor;  // of the width shown
        double ShiftX;  // of the centre, in widths before the key
        double ShiftY;  // in heights
    };
    const TCase cases[] = {
        {Qt::Key_Plus, Qt::ShiftModifier, 0.5, 0, 0},  {Qt::Key_Equal, Qt::NoModifier, 0.5, 0, 0},
        {Qt::Key_Plus, Qt::KeypadModifier, 0.5, 0, 0}, {Qt::Key_Minus, Qt::NoModifier, 2, 0, 0},
        {Qt::Key_Minus, Qt::KeypadModifier, 2, 0, 0},  {Qt::Key_Left, Qt::NoModifier, 1, -0.25, 0},
        {Qt::Key_Right, Qt::NoModifier, 1, 0.25, 0},   {Qt::Key_Up, Qt::NoModifier, 1, 0, 0.25},
        {Qt::Key_Down, Qt::NoModifier, 1, 0, -0.25},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(QKeySequence(c.Key).toString().toStdString());
        canvas.ZoomToMaxExtents();
        Key(canvas, c.Key, c.Modifiers);
        const TMapBox shown = canvas.Extents();
        EXPECT_NEAR(shown.MaxX - shown.MinX, w * c.Factor, 1e-9);
        EXPECT_NEAR(shown.MaxY - shown.MinY, h * c.Factor, 1e-9);
        EXPECT_NEAR(Centre(shown).X, centre.X + c.ShiftX * w, 1e-9);
        EXPECT_NEAR(Centre(shown).Y, centre.Y + c.ShiftY * h, 1e-9);
    }
    // Home comes back to the full extent from anywhere.
    Key(canvas, Qt::Key_Plus);
    Key(canvas, Qt::Key_Left);
    Key(canvas, Qt::Key_Home);
    ExpectBox(canvas.Extents(), full);
    // Keys with Ctrl or Alt are the window's, not the map's.
    Key(canvas, Qt::Key_Left, Qt::AltModifier);
    Key(canvas, Qt::Key_Minus, Qt::ControlModifier);
    ExpectBox(canvas.Extents(), full);
}

TEST_F(TMapCanvasTest, HistoryGoesBackAndForwardThroughEveryKindOfViewChange) {
    int changes = 0;
    canvas.OnViewChanged = [&] { ++changes; };
    canvas.RestartViewHistory();
    const TMapBox full = canvas.Extents();
    EXPECT_FALSE(canvas.CanZoomBack());
    EXPECT_FALSE(canvas.CanZoomForward());

    // A click zoom, a wheel notch, a whole pan drag, a key: four views after the full extent.
    Click(canvas, {200, 150});
    const TMapBox clicked = canvas.Extents();
    Wheel(canvas, {100, 100}, 120);
    const TMapBox wheeled = canvas.Extents();
    canvas.SetCursorMode(TCursorMode::Pan);
    SendMouse(canvas, QEvent::MouseButtonPress, {200, 150}, Qt::LeftButton, Qt::LeftButton);
    SendMouse(canvas, QEvent::MouseMove, {220, 150}, Qt::NoButton, Qt::LeftButton);
    SendMouse(canvas, QEvent::MouseMove, {240, 160}, Qt::NoButton, Qt::LeftButton);
    SendMouse(canvas, QEvent::MouseButtonRelease, {240, 160}, Qt::LeftButton, Qt::NoButton);
    const TMapBox panned = canvas.Extents();
    Key(canvas, Qt::Key_Minus);
    const TMapBox keyed = canvas.Extents();
    EXPECT_GE(changes, 5);

    for (const TMapBox& expected : {panned, wheeled, clicked, full}) {
        ASSERT_TRUE(canvas.CanZoomBack());
        canvas.ZoomBack();
        ExpectBox(canvas.Extents(), expected);
    }
    EXPECT_FALSE(canvas.CanZoomBack());
    canvas.ZoomBack();  // nowhere to go: nothing happens
    ExpectBox(canvas.Extents(), full);

    // The mouse's forward and back buttons.
    SendMouse(canvas, QEvent::MouseButtonPress, {10, 10}, Qt::ForwardButton, Qt::ForwardButton);
    ExpectBox(canvas.Extents(), clicked);
    SendMouse(canvas, QEvent::MouseButtonPress, {10, 10}, Qt::ForwardButton, Qt::ForwardButton);
    SendMouse(canvas, QEvent::MouseButtonPress, {10, 10}, Qt::BackButton, Qt::BackButton);
    ExpectBox(canvas.Extents(), clicked);
    for (int i = 0; i < 3; ++i) canvas.ZoomForward();
    ExpectBox(canvas.Extents(), keyed);
    EXPECT_FALSE(canvas.CanZoomForward());

    // A new change after going back drops the views ahead.
    canvas.ZoomBack();
    canvas.ZoomBack();
    Key(canvas, Qt::Key_Home);
    ExpectBox(canvas.Extents(), full);
    EXPECT_FALSE(canvas.CanZoomForward());
    canvas.ZoomBack();
    ExpectBox(canvas.Extents(), wheeled);

    // Restarting keeps only the view shown now.
    canvas.RestartViewHistory();
    EXPECT_FALSE(canvas.CanZoomBack());
    EXPECT_FALSE(canvas.CanZoomForward());
    ExpectBox(canvas.Extents(), wheeled);
}

TEST_F(TMapCanvasTest, MouseEventsCarryButtonShiftAndPositionAndNeverRedraw) {
    std::vector<std::array<int, 4>> ups, moves;
    canvas.OnMouseUp = [&](int button, int shift, int x, int y) { ups.push_back({button, shift, x, y}); };
    canvas.OnMouseMove = [&](int button, int shift, int x, int y) { moves.push_back({button, shift, x, y}); };
    canvas.SetCursorMode(TCursorMode::Select);
    (void)Picture();
    const int renders = canvas.RenderCount();
    const TMapBox shown = canvas.Extents();

    SendMouse(canvas, QEvent::MouseMove, {12, 34}, Qt::NoButton, Qt::NoButton, Qt::ShiftModifier);
    SendMouse(canvas, QEvent::MouseButtonPress, {15, 35}, Qt::RightButton, Qt::RightButton);
    SendMouse(canvas, QEvent::MouseMove, {16, 36}, Qt::NoButton, Qt::RightButton, Qt::ControlModifier);
    SendMouse(canvas, QEvent::MouseButtonRelease, {17, 37}, Qt::RightButton, Qt::NoButton,
              Qt::ShiftModifier | Qt::AltModifier);
    Click(canvas, {50, 60});
    (void)Picture();

    EXPECT_EQ(moves, (std::vector<std::array<int, 4>>{{0, 1, 12, 34}, {2, 2, 16, 36}}));
    EXPECT_EQ(ups, (std::vector<std::array<int, 4>>{{2, 5, 17, 37}, {1, 0, 50, 60}}));
    EXPECT_EQ(canvas.RenderCount(), renders);
    ExpectBox(canvas.Extents(), shown);

    // Zoom modes report the mouse-up too, after zooming.
    canvas.SetCursorMode(TCursorMode::ZoomIn);
    Click(canvas, {200, 150});
    ASSERT_EQ(ups.size(), 3u);
    EXPECT_EQ(ups.back()[0], 1);
}

TEST_F(TMapCanvasTest, ResizingKeepsTheAreaAskedFor) {
    const TMapBox asked{2, 3, 6, 5};
    canvas.SetExtents(asked);
    canvas.resize(300, 300);
    TMapBox shown = canvas.Extents();
    EXPECT_NEAR(shown.MinX, 2, 1e-9);
    EXPECT_NEAR(shown.MaxX, 6, 1e-9);
    canvas.resize(400, 300);
    // The width decides; the height shown is that of true proportions at latitude 4.
    const double height = 3 / TViewTransform::LongitudeFactorAt(4);
    ExpectBox(canvas.Extents(), {2, 4 - height / 2, 6, 4 + height / 2});
}

// A county of two by two degrees about 45 degrees north, where a degree of
// longitude spans cos 45 (0.71) of the ground of a degree of latitude, with a
// road along its middle parallel.
class TMapCanvasAt45Test : public ::testing::Test {
protected:
    void SetUp() override {
        // Sharp drawing: the tests read whole pixels of one colour.
        canvas.SetAntialiased(false);
        canvas.resize(401, 301);
        const int county =
            canvas.AddLayer(WriteTestLayer(dir.Path() / "county", 'P', {{Rectangle(-101, 44, -99, 46)}}), true);
        canvas.SetShapeLayerFillColor(county, CountyFill);
        canvas.SetShapeLayerLineColor(county, 0);
        const int road =
            canvas.AddLayer(WriteTestLayer(dir.Path() / "road", 'L', {{{{-100.8, 45}, {-99.2, 45}}}}), true);
        canvas.SetShapeLayerLineColor(road, RoadColor);
        canvas.ZoomToMaxExtents();
    }
    // The first and last column (x) or row (y) of the image in which colour shows.
    static std::pair<int, int> Span(const QImage& image, TMapColor color, bool columns) {
        int first = INT_MAX, last = INT_MIN;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (ColorAt(image, x, y) == color) {
                    first = std::min(first, columns ? x : y);
                    last = std::max(last, columns ? x : y);
                }
        return {first, last};
    }

    TTempDir dir;
    TMapCanvas canvas;
};

TEST_F(TMapCanvasAt45Test, TheCountyIsDrawnInTrueProportions) {
    const QImage image = canvas.Redraw().copy();
    const auto [left, right] = Span(image, CountyFill, true);
    const auto [top, bottom] = Span(image, CountyFill, false);
    // Two degrees each way: as wide on the screen as it is on the ground.
    EXPECT_NEAR(static_cast<double>(right - left + 1) / (bottom - top + 1), std::cos(std::numbers::pi / 4), 0.02);
    const TMapBox shown = canvas.Extents();
    EXPECT_NEAR((shown.MaxX - shown.MinX) / 401 * std::cos(std::numbers::pi / 4), (shown.MaxY - shown.MinY) / 301,
                1e-9);
}

// A pan keeps the view's proportions, so the picture drawn after it is the
// one before, moved: panning never reshapes the map.
TEST_F(TMapCanvasAt45Test, APanOnlyMovesThePicture) {
    const double factor = canvas.View().LongitudeFactor;
    for (const QPoint delta : {QPoint(0, 80), QPoint(37, -50), QPoint(-20, -60)}) {
        SCOPED_TRACE(testing::Message() << delta.x() << ", " << delta.y());
        const QImage before = canvas.Redraw().copy();
        canvas.PanByPixels(delta);
        const QImage after = canvas.Redraw().copy();
        EXPECT_EQ(canvas.View().LongitudeFactor, factor);
        const QRect moved = QRect(delta, before.size()) & after.rect();
        EXPECT_EQ(after.copy(moved), before.copy(moved.translated(-delta)));
    }
}

// The zoom box shows at least the map area under the rectangle, centred,
// filling the view one way.
TEST_F(TMapCanvasAt45Test, TheZoomBoxShowsTheAreaUnderTheRectangle) {
    canvas.SetCursorMode(TCursorMode::ZoomIn);
    for (const QRect rect : {QRect(QPoint(60, 40), QPoint(300, 200)), QRect(QPoint(150, 20), QPoint(190, 280))}) {
        canvas.ZoomToMaxExtents();
        // The rectangle's edges lie half a pixel from the centres of its corner pixels.
        const TMapPoint a = canvas.PixelToProj(rect.left() - 0.5, rect.top() - 0.5);
        const TMapPoint b = canvas.PixelToProj(rect.right() + 1 - 0.5, rect.bottom() + 1 - 0.5);
        SendMouse(canvas, QEvent::MouseButtonPress, rect.topLeft(), Qt::LeftButton, Qt::LeftButton);
        SendMouse(canvas, QEvent::MouseMove, rect.center(), Qt::NoButton, Qt::LeftButton);
        SendMouse(canvas, QEvent::MouseMove, rect.bottomRight() + QPoint(1, 1), Qt::NoButton, Qt::LeftButton);
        SendMouse(canvas, QEvent::MouseButtonRelease, rect.bottomRight() + QPoint(1, 1), Qt::LeftButton, Qt::NoButton);
        const TMapBox shown = canvas.Extents();
        EXPECT_LE(shown.MinX, a.X + 1e-9);
        EXPECT_GE(shown.MaxX, b.X - 1e-9);
        EXPECT_LE(shown.MinY, b.Y + 1e-9);
        EXPECT_GE(shown.MaxY, a.Y - 1e-9);
        EXPECT_NEAR(Centre(shown).X, (a.X + b.X) / 2, 1e-9);
        EXPECT_NEAR(Centre(shown).Y, (a.Y + b.Y) / 2, 1e-9);
        EXPECT_TRUE(std::abs(shown.MaxX - shown.MinX - (b.X - a.X)) < 1e-9 ||
                    std::abs(shown.MaxY - shown.MinY - (a.Y - b.Y)) < 1e-9);
        // In the proportions of its own latitude.
        EXPECT_DOUBLE_EQ(canvas.View().LongitudeFactor, TViewTransform::LongitudeFactorAt((a.Y + b.Y) / 2));
    }
}

// On a screen of device pixel ratio 2 the picture is drawn in the screen's
// pixels: twice the widget's size each way, a one-pixel line one device
// pixel thin, and each map point where the mouse (in widget pixels) finds it.
// Run with QT_SCALE_FACTOR=2 (ctest's CanvasAtDevicePixelRatio2).
TEST_F(TMapCanvasAt45Test, HiDpiPictureIsDrawnInDevicePixels) {
    const double ratio = canvas.devicePixelRatioF();
    if (!qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) GTEST_SKIP() << "needs QT_SCALE_FACTOR=2";
    ASSERT_EQ(ratio, 2.0);
    const QImage& image = canvas.Redraw();
    EXPECT_EQ(image.size(), QSize(802, 602));
    EXPECT_EQ(image.devicePixelRatio(), 2.0);
    // The road's row, and the county's colour where the widget's pixels say.
    const TMapPoint onRoad = canvas.ProjToPixel({-100, 45});
    const int column = static_cast<int>(std::lround((onRoad.X + 0.5) * 2 - 0.5));
    int roadPixels = 0;
    for (int y = 0; y < image.height(); ++y) roadPixels += ColorAt(image, column, y) == RoadColor ? 1 : 0;
    EXPECT_EQ(roadPixels, 1) << "one device pixel, not a widget pixel blown up";
    const TMapPoint inCounty = canvas.ProjToPixel({-100.5, 44.5});
    EXPECT_EQ(ColorAt(image, static_cast<int>(inCounty.X * 2 + 1), static_cast<int>(inCounty.Y * 2 + 1)), CountyFill);
    // What the widget paints is that picture, at the screen's pixels.
    const QImage painted = canvas.grab().toImage();
    EXPECT_EQ(painted.size(), QSize(802, 602));
    EXPECT_EQ(painted.convertToFormat(QImage::Format_RGB32), image.convertToFormat(QImage::Format_RGB32));

    // A pan drag of (30, 10) widget pixels moves the picture (60, 20) device pixels.
    const QImage before = painted.convertToFormat(QImage::Format_RGB32);
    canvas.SetCursorMode(TCursorMode::Pan);
    SendMouse(canvas, QEvent::MouseButtonPress, {200, 150}, Qt::LeftButton, Qt::LeftButton);
    SendMouse(canvas, QEvent::MouseMove, {230, 160}, Qt::NoButton, Qt::LeftButton);
    const QImage dragged = canvas.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(dragged.copy(60, 20, 742, 582), before.copy(0, 0, 742, 582));
    SendMouse(canvas, QEvent::MouseButtonRelease, {230, 160}, Qt::LeftButton, Qt::NoButton);
}

}  // namespace
}  // namespace Orvex
