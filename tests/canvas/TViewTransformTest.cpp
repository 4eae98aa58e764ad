#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "map/canvas/TViewTransform.h"

namespace Orvex {
namespace {

double CosDegrees(double degrees) { return std::cos(degrees * std::numbers::pi / 180); }

// A box of widthDegrees x heightDegrees centred on (-100, latitude).
TMapBox BoxAt(double latitude, double widthDegrees, double heightDegrees) {
    return {-100 - widthDegrees / 2, latitude - heightDegrees / 2, -100 + widthDegrees / 2,
            latitude + heightDegrees / 2};
}

// At the centre of a fitted view a pixel covers as many metres east-west as
// north-south, and pixel -> map -> pixel comes back where it started.
TEST(TViewTransformTest, FittedViewsHaveTrueProportionsAndConvertBothWays) {
    const struct { int Width, Height; } sizes[] = {{401, 301}, {1920, 1080}, {300, 900}, {1, 1}};
    for (const double latitude : {0.0, 35.0, 60.0, -45.0}) {
        for (const auto& size : sizes) {
            SCOPED_TRACE(testing::Message() << "latitude " << latitude << ", " << size.Width << " x " << size.Height);
            const TViewTransform view = TViewTransform::Fit(BoxAt(latitude, 3, 2), size.Width, size.Height);
            EXPECT_NEAR(view.ScaleX() * CosDegrees(latitude), view.Scale, 1e-12 * view.Scale);
            for (const auto& [x, y] :
                 {std::pair{0.0, 0.0}, {size.Width - 1.0, size.Height - 1.0}, {123.5, 17.25}, {-40.0, 2500.0}}) {
                const TMapPoint map = view.PixelToMap(x, y);
                const TMapPoint back = view.MapToPixel(map);
                EXPECT_NEAR(back.X, x, 1e-7);
                EXPECT_NEAR(back.Y, y, 1e-7);
            }
            // Pixel positions name pixel centres; x grows east, y south.
            const TMapBox shown = view.VisibleBox();
            const TMapPoint topLeft = view.PixelToMap(0, 0);
            EXPECT_NEAR(topLeft.X, shown.MinX + view.ScaleX() / 2, 1e-9);
            EXPECT_NEAR(topLeft.Y, shown.MaxY - view.Scale / 2, 1e-9);
            const TMapPoint bottomRight = view.PixelToMap(size.Width - 0.5, size.Height - 0.5);
            EXPECT_NEAR(bottomRight.X, shown.MaxX, 1e-9);
            EXPECT_NEAR(bottomRight.Y, shown.MinY, 1e-9);
        }
    }
}

// A square degree at 60 degrees north is half as wide on the ground as it
// is tall, and so on the screen; the whole box shows, centred, and fills
// the view one way.
TEST(TViewTransformTest, FitShowsTheWholeBoxInTrueProportions) {
    const struct {
        double Latitude;
        int Width, Height;
        double TallOverWide;
    } cases[] = {
        {60, 800, 600, 2},
        {60, 100, 1000, 2},
        {0, 800, 600, 1},
        {-60, 800, 600, 2},
        {45, 800, 600, std::numbers::sqrt2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "latitude " << c.Latitude << ", " << c.Width << " x " << c.Height);
        const TMapBox box = BoxAt(c.Latitude, 1, 1);
        const TViewTransform view = TViewTransform::Fit(box, c.Width, c.Height);
        const TMapPoint topLeft = view.MapToPixel({box.MinX, box.MaxY});
        const TMapPoint bottomRight = view.MapToPixel({box.MaxX, box.MinY});
        const double wide = bottomRight.X - topLeft.X, tall = bottomRight.Y - topLeft.Y;
        EXPECT_NEAR(tall / wide, c.TallOverWide, 1e-9);
        // All of it shows (to the pixel edges), centred, touching two edges.
        EXPECT_GE(topLeft.X, -0.5 - 1e-9);
        EXPECT_GE(topLeft.Y, -0.5 - 1e-9);
        EXPECT_LE(bottomRight.X, c.Width - 0.5 + 1e-9);
        EXPECT_LE(bottomRight.Y, c.Height - 0.5 + 1e-9);
        EXPECT_NEAR(topLeft.X + bottomRight.X, c.Width - 1, 1e-9);
        EXPECT_NEAR(topLeft.Y + bottomRight.Y, c.Height - 1, 1e-9);
        EXPECT_TRUE(std::abs(wide - c.Width) < 1e-6 || std::abs(tall - c.Height) < 1e-6);
    }
}

TEST(TViewTransformTest, TheFactorIsHeldNearThePoles) {
    const double nearPole = 1 / CosDegrees(TViewTransform::MaxFactorLatitude);
    const struct {
        double Latitude, Factor;
    } cases[] = {{0, 1},          {60, 2},         {-60, 2},          {85, nearPole}, {89.9, nearPole},
                 {-90, nearPole}, {135, nearPole}, {std::nan(""), 1}, {-INFINITY, 1}};
    for (const auto& c : cases)
        EXPECT_NEAR(TViewTransform::LongitudeFactorAt(c.Latitude), c.Factor, 1e-9) << c.Latitude;
    // A view of the pole itself still shows its box, at finite scales.
    const TViewTransform pole = TViewTransform::Fit({-180, 80, 180, 90}, 800, 600);
    EXPECT_TRUE(std::isfinite(pole.ScaleX()) && pole.Scale > 0);
    EXPECT_LE(pole.VisibleBox().MinX, -180);
    EXPECT_GE(pole.VisibleBox().MaxX, 180);
}

// On a screen of device pixel ratio r the image has r times the pixels and
// shows the same area: the map point at a logical pixel edge lies at r times
// that edge in device pixels.
TEST(TViewTransformTest, AtAPixelRatioTheImageCoversTheSameAreaInFinerPixels) {
    const TViewTransform logical = TViewTransform::Fit(BoxAt(40, 2, 1), 401, 301);
    for (const double ratio : {2.0, 1.5, 1.25, 3.0}) {
        SCOPED_TRACE(ratio);
        const TViewTransform device = logical.AtPixelRatio(ratio);
        EXPECT_EQ(device.Width, static_cast<int>(std::ceil(401 * ratio)));
        EXPECT_EQ(device.Height, static_cast<int>(std::ceil(301 * ratio)));
        for (const auto& [x, y] : {std::pair{0.0, 0.0}, {400.0, 300.0}, {17.0, 250.0}}) {
            // Pixel centres sit half a pixel in from the edges, in either pixels.
            const TMapPoint edge = logical.PixelToMap(x - 0.5, y - 0.5);
            const TMapPoint inDevice = device.MapToPixel(edge);
            EXPECT_NEAR(inDevice.X, x * ratio - 0.5, 1e-7);
            EXPECT_NEAR(inDevice.Y, y * ratio - 0.5, 1e-7);
        }
        const TMapBox a = logical.VisibleBox(), b = device.VisibleBox();
        EXPECT_DOUBLE_EQ(b.MinX, a.MinX);
        EXPECT_DOUBLE_EQ(b.MaxY, a.MaxY);
        EXPECT_GE(b.MaxX, a.MaxX - 1e-9);
        EXPECT_LE(b.MinY, a.MinY + 1e-9);
    }
    EXPECT_EQ(logical.AtPixelRatio(1), logical);
    EXPECT_EQ(logical.AtPixelRatio(0), logical);
}

}  // namespace
}  // namespace Orvex
