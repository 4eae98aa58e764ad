#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>

#include "map/TMap.h"

namespace Orvex {

// An area to show and the proportions to show it in: what a view keeps of
// itself when the widget's size changes or the view is recorded.
struct TViewArea {
    TMapBox Box;
    // Degrees of longitude per degree of latitude on the screen.
    double LongitudeFactor = 1;

    [[nodiscard]] bool operator==(const TViewArea& other) const {
        return Box.MinX == other.Box.MinX && Box.MinY == other.Box.MinY && Box.MaxX == other.Box.MaxX &&
               Box.MaxY == other.Box.MaxY && LongitudeFactor == other.LongitudeFactor;
    }
};

// How map units (x longitude, y latitude, in degrees) meet the pixels of an
// image. Pixel (i, j) covers the map area from Left + i * ScaleX() to
// Left + (i + 1) * ScaleX() in x and from Top - (j + 1) * Scale to
// Top - j * Scale in y; x grows to the right, y (latitude) upwards. Pixel
// positions given as numbers name pixel centres: position (i, j) is the
// centre of pixel (i, j).
//
// A degree of longitude is shorter on the ground than a degree of latitude
// by the cosine of the latitude, so a pixel spans LongitudeFactor (1 / that
// cosine) times as many degrees in x as in y: shapes keep their proportions
// as on a printed map. The factor belongs to the view: it is set from the
// centre latitude when a view is fitted or zoomed and kept while the view
// pans, so that a pan moves the picture without changing it.
struct TViewTransform {
    // Latitudes nearer the poles than this take the factor of this one: it
    // stays finite, and a view of a pole still shows something.
    static constexpr double MaxFactorLatitude = 85;

    double Left = 0;
    double Top = 0;
    // Degrees of latitude per pixel.
    double Scale = 1;
    int Width = 1;
    int Height = 1;
    // Degrees of longitude per degree of latitude on the screen (>= 1).
    double LongitudeFactor = 1;

    // Degrees of longitude per pixel.
    [[nodiscard]] double ScaleX() const { return Scale * LongitudeFactor; }

    // The factor that gives true proportions at latitude (degrees).
    [[nodiscard]] static double LongitudeFactorAt(double latitude) {
        if (!std::isfinite(latitude)) return 1;
        const double clamped = std::clamp(latitude, -MaxFactorLatitude, MaxFactorLatitude);
        return 1 / std::cos(clamped * std::numbers::pi / 180);
    }

    // The area box in true proportions at its centre latitude.
    [[nodiscard]] static TViewArea AreaOf(const TMapBox& box) {
        return {box, LongitudeFactorAt((box.MinY + box.MaxY) / 2)};
    }

    // The view of width x height pixels that shows all of box, centred, in
    // true proportions at the box's centre latitude.
    [[nodiscard]] static TViewTransform Fit(const TMapBox& box, int width, int height) {
        return FitArea(AreaOf(box), width, height);
    }
    // The same in the area's proportions.
    [[nodiscard]] static TViewTransform FitArea(const TViewArea& area, int width, int height) {
        const TMapBox& box = area.Box;
        TViewTransform view;
        view.Width = std::max(width, 1);
        view.Height = std::max(height, 1);
        view.LongitudeFactor =
            area.LongitudeFactor >= 1 && std::isfinite(area.LongitudeFactor) ? area.LongitudeFactor : 1;
        const double w = std::abs(box.MaxX - box.MinX) / view.LongitudeFactor;
        const double h = std::abs(box.MaxY - box.MinY);
        view.Scale = std::max(w / view.Width, h / view.Height);
        if (!(view.Scale > 0) || !std::isfinite(view.Scale)) view.Scale = 1e-9;
        view.CentreOn({(box.MinX + box.MaxX) / 2, (box.MinY + box.MaxY) / 2});
        return view;
    }

    // Moves the view, at its scale, so that its centre shows point.
    void CentreOn(const TMapPoint& point) {
        Left = point.X - Width * ScaleX() / 2;
        Top = point.Y + Height * Scale / 2;
    }

    [[nodiscard]] TMapPoint PixelToMap(double x, double y) const {
        return {Left + (x + 0.5) * ScaleX(), Top - (y + 0.5) * Scale};
    }
    [[nodiscard]] TMapPoint MapToPixel(const TMapPoint& p) const {
        return {(p.X - Left) / ScaleX() - 0.5, (Top - p.Y) / Scale - 0.5};
    }
    // The map area the image shows.
    [[nodiscard]] TMapBox VisibleBox() const { return {Left, Top - Height * Scale, Left + Width * ScaleX(), Top}; }
    [[nodiscard]] TViewArea Area() const { return {VisibleBox(), LongitudeFactor}; }

    // The same view on an image ratio times as many pixels each way (a
    // screen of that device pixel ratio): the image covers at least the
    // view's area, its pixel edges lying on those of the view where they meet.
    [[nodiscard]] TViewTransform AtPixelRatio(double ratio) const {
        if (!(ratio > 0) || !std::isfinite(ratio) || ratio == 1) return *this;
        TViewTransform device = *this;
        device.Scale = Scale / ratio;
        // The tolerance keeps 1.25 x 800 at 1000 pixels despite rounding.
        device.Width = std::max(1, static_cast<int>(std::ceil(Width * ratio - 1e-6)));
        device.Height = std::max(1, static_cast<int>(std::ceil(Height * ratio - 1e-6)));
        return device;
    }

    [[nodiscard]] bool operator==(const TViewTransform&) const = default;
};

}  // namespace Orvex
