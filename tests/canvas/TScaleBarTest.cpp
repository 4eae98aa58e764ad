#include <gtest/gtest.h>

#include <limits>

#include "map/canvas/TScaleBar.h"

namespace Orvex {
namespace {

TEST(TScaleBarTest, ADegreeOfLongitudeShrinksWithTheCosineOfTheLatitude) {
    const struct {
        double Latitude, Metres;
    } cases[] = {{0, 111320.0}, {60, 55660.0}, {-60, 55660.0}, {45, 78715.0}, {90, 0}};
    for (const auto& c : cases) EXPECT_NEAR(MetresPerDegreeLongitude(c.Latitude), c.Metres, 0.5) << c.Latitude;
}

// A view of widthDegrees over widthPixels, centred on a latitude.
TViewTransform ViewAt(double widthDegrees, int widthPixels, double latitude) {
    // A flat box, so that its width sets the scale.
    const double halfHeight = widthDegrees * 1e-3;
    return TViewTransform::Fit(
        {-100 - widthDegrees / 2, latitude - halfHeight, -100 + widthDegrees / 2, latitude + halfHeight}, widthPixels,
        300);
}

TEST(TScaleBarTest, ChoosesTheLongestRoundLengthThatFitsInBothUnits) {
    const struct {
        double Degrees;
        int Pixels;
        double Latitude;
        const char* Km;
        double KmPixels;
        const char* Mi;
        double MiPixels;
    } cases[] = {
        {1, 1000, 0, "10 km", 89.831, "10 mi", 144.569},        // the equator
        {1, 1000, 60, "5 km", 89.831, "5 mi", 144.569},         // half as long a degree
        {1.5, 600, 39, "20 km", 92.473, "20 mi", 148.821},      // a state
        {60, 1000, 38, "500 km", 94.998, "500 mi", 152.884},    // the country
        {0.01, 500, 30, "200 m", 103.728, "1000 ft", 158.082},  // streets: metres and feet
        {0.0004, 800, 45, "5 m", 127.040, "20 ft", 154.888},    // a building
        {1, 1000, -60, "5 km", 89.831, "5 mi", 144.569},        // south of the equator
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Km);
        const TViewTransform view = ViewAt(c.Degrees, c.Pixels, c.Latitude);
        const auto km = ScaleBarFor(view, TScaleUnits::Metric);
        const auto mi = ScaleBarFor(view, TScaleUnits::Imperial);
        ASSERT_TRUE(km && mi);
        EXPECT_EQ(km->Label, c.Km);
        EXPECT_NEAR(km->Pixels, c.KmPixels, 0.01);
        EXPECT_EQ(mi->Label, c.Mi);
        EXPECT_NEAR(mi->Pixels, c.MiPixels, 0.01);
    }
}

TEST(TScaleBarTest, EveryBarFitsItsBoundsAtAnyScale) {
    // The step from 2 to 5 is the widest, so a bar spans more than 0.4 of the longest.
    for (const TScaleUnits units : {TScaleUnits::Metric, TScaleUnits::Imperial})
        for (double metresPerPixel = 1e-4; metresPerPixel < 1e6; metresPerPixel *= 1.137) {
            const auto bar = ScaleBarFor(metresPerPixel, units);
            ASSERT_TRUE(bar);
            EXPECT_LE(bar->Pixels, MaxScaleBarPixels + 1e-9) << metresPerPixel;
            EXPECT_GT(bar->Pixels, 0.4 * MaxScaleBarPixels) << metresPerPixel;
        }
}

TEST(TScaleBarTest, ExactFitsAndUnitChangesAreLabelledInTheRightUnit) {
    const struct {
        double MetresPerPixel;
        TScaleUnits Units;
        const char* Label;
        double Pixels;
    } cases[] = {
        {6.25, TScaleUnits::Metric, "1 km", 160},                                      // exactly 1 km fits
        {6.2, TScaleUnits::Metric, "500 m", 500 / 6.2},                                // just short of 1 km
        {3125, TScaleUnits::Metric, "500 km", 160},                                    // a 5 that fits exactly
        {1609.344 / 160, TScaleUnits::Imperial, "1 mi", 160},                          // exactly 1 mi fits
        {0.3048 * 5200 / 160, TScaleUnits::Imperial, "5000 ft", 5000.0 / 5200 * 160},  // feet up to just below a mile
        {0.3048, TScaleUnits::Imperial, "100 ft", 100},
        {0.001, TScaleUnits::Metric, "0.1 m", 100},  // below a metre
    };
    for (const auto& c : cases) {
        const auto bar = ScaleBarFor(c.MetresPerPixel, c.Units);
        ASSERT_TRUE(bar) << c.Label;
        EXPECT_EQ(bar->Label, c.Label);
        EXPECT_NEAR(bar->Pixels, c.Pixels, 1e-6) << c.Label;
    }
}

TEST(TScaleBarTest, NoBarWhereNothingCanBeMeasured) {
    EXPECT_FALSE(ScaleBarFor(0, TScaleUnits::Metric));
    EXPECT_FALSE(ScaleBarFor(std::numeric_limits<double>::infinity(), TScaleUnits::Metric));
    EXPECT_FALSE(ScaleBarFor(std::numeric_limits<double>::quiet_NaN(), TScaleUnits::Imperial));
    EXPECT_FALSE(ScaleBarFor(ViewAt(1, 1000, 90), TScaleUnits::Metric));   // at the pole
    EXPECT_FALSE(ScaleBarFor(ViewAt(1, 1000, 120), TScaleUnits::Metric));  // panned past it
}

}  // namespace
}  // namespace Orvex
