#include "map/canvas/TScaleBar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace Orvex {

namespace {

constexpr double MetresPerFoot = 0.3048;
constexpr double MetresPerMile = 1609.344;

// A unit a bar is labelled in.
struct TUnit {
    double Metres = 1;
    const char* Name = "";
};

// Lengths that fit exactly are taken despite the rounding of the division
// that found them.
constexpr double Slack = 1e-12;

// The longest of 1, 2 or 5 times a power of ten that is at most limit (> 0).
double RoundDown125(double limit) {
    const double power = std::pow(10.0, std::floor(std::log10(limit) + Slack));
    for (const double step : {5.0, 2.0, 1.0})
        if (step * power <= limit * (1 + Slack)) return step * power;
    return power;  // reached only through rounding of log10
}

std::string Label(double count, const char* unit) {
    char text[48];
    // Whole numbers as such; fractions of the small unit (a view far below a
    // metre) with the digits they need.
    if (count >= 1)
        std::snprintf(text, sizeof text, "%.0f %s", count, unit);
    else
        std::snprintf(text, sizeof text, "%.10g %s", count, unit);
    return text;
}

}  // namespace

double MetresPerDegreeLongitude(double latitude) {
    const double clamped = std::clamp(latitude, -90.0, 90.0);
    return MetresPerDegreeAtEquator * std::cos(clamped * std::numbers::pi / 180.0);
}

std::optional<TScaleBarLength> ScaleBarFor(double metresPerPixel, TScaleUnits units) {
    if (!(metresPerPixel > 0) || !std::isfinite(metresPerPixel)) return std::nullopt;
    const TUnit large = units == TScaleUnits::Metric ? TUnit{1000, "km"} : TUnit{MetresPerMile, "mi"};
    const TUnit small = units == TScaleUnits::Metric ? TUnit{1, "m"} : TUnit{MetresPerFoot, "ft"};
    const double longest = MaxScaleBarPixels * metresPerPixel;
    // Kilometres or miles when at least one fits, else metres or feet.
    const TUnit& unit = longest >= large.Metres * (1 - Slack) ? large : small;
    const double count = RoundDown125(longest / unit.Metres);
    const double metres = count * unit.Metres;
    if (!std::isfinite(metres)) return std::nullopt;
    return TScaleBarLength{metres, Label(count, unit.Name), metres / metresPerPixel};
}

std::optional<TScaleBarLength> ScaleBarFor(const TViewTransform& view, TScaleUnits units) {
    const double centreLatitude = view.Top - view.Height * view.Scale / 2;
    // At a pole (or past one) a parallel has no length to measure along.
    if (!(std::abs(centreLatitude) < 90)) return std::nullopt;
    return ScaleBarFor(view.ScaleX() * MetresPerDegreeLongitude(centreLatitude), units);
}

}  // namespace Orvex
