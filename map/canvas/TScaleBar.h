#pragma once

#include <optional>
#include <string>

#include "map/canvas/TViewTransform.h"

namespace Orvex {

// Metres per degree of longitude on the equator of the WGS84/NAD83
// ellipsoid, rounded as map scale bars usually take it.
inline constexpr double MetresPerDegreeAtEquator = 111320.0;
// The longest a scale bar is drawn, in pixels; the round length chosen is
// the longest that fits, so a bar is longer than 0.4 of this (the widest
// step of 1, 2, 5 is 2.5).
inline constexpr double MaxScaleBarPixels = 160.0;

// One bar of the scale: a round length, its label and how many pixels it spans.
struct TScaleBarLength {
    double Metres = 0;
    std::string Label;
    double Pixels = 0;
};

enum class TScaleUnits { Metric, Imperial };

// Ground metres one degree of longitude spans at a latitude (degrees),
// measured along the parallel: 111.320 km times the cosine of the latitude.
[[nodiscard]] double MetresPerDegreeLongitude(double latitude);

// The scale bar of a view in metric (metres below 1 km, kilometres from
// there) or imperial units (feet below 1 mi, miles from there), measured
// horizontally at the view's centre latitude: the longest length of 1, 2 or
// 5 times a power of ten of the unit that spans at most MaxScaleBarPixels.
// Empty where no bar can be drawn (at a pole, or a view beyond the numbers).
[[nodiscard]] std::optional<TScaleBarLength> ScaleBarFor(const TViewTransform& view, TScaleUnits units);

// The same for a given ground size of one pixel.
[[nodiscard]] std::optional<TScaleBarLength> ScaleBarFor(double metresPerPixel, TScaleUnits units);

}  // namespace Orvex
