#pragma once

#include <algorithm>
#include <cmath>

#include "map/TMap.h"

namespace Orvex {

// How map units meet the pixels of an image. Pixel (i, j) covers the map
// square from Left + i * Scale to Left + (i + 1) * Scale in x and from
// Top - (j + 1) * Scale to Top - j * Scale in y; x grows to the right, y
// (latitude) upwards. Pixel positions given as numbers name pixel centres:
// position (i, j) is the centre of pixel (i, j).
struct TViewTransform {
    double Left = 0;
    double Top = 0;
    // Map units per pixel, the same in x and y.
    double Scale = 1;
    int Width = 1;
    int Height = 1;

    // The view of width x height pixels that shows all of box, centred.
    [[nodiscard]] static TViewTransform Fit(const TMapBox& box, int width, int height) {
        TViewTransform view;
        view.Width = std::max(width, 1);
        view.Height = std::max(height, 1);
        const double w = std::abs(box.MaxX - box.MinX);
        const double h = std::abs(box.MaxY - box.MinY);
        view.Scale = std::max(w / view.Width, h / view.Height);
        if (!(view.Scale > 0) || !std::isfinite(view.Scale)) view.Scale = 1e-9;
        view.Left = (box.MinX + box.MaxX) / 2 - view.Width * view.Scale / 2;
        view.Top = (box.MinY + box.MaxY) / 2 + view.Height * view.Scale / 2;
        return view;
    }

    [[nodiscard]] TMapPoint PixelToMap(double x, double y) const {
        return {Left + (x + 0.5) * Scale, Top - (y + 0.5) * Scale};
    }
    [[nodiscard]] TMapPoint MapToPixel(const TMapPoint& p) const {
        return {(p.X - Left) / Scale - 0.5, (Top - p.Y) / Scale - 0.5};
    }
    // The map area the image shows.
    [[nodiscard]] TMapBox VisibleBox() const { return {Left, Top - Height * Scale, Left + Width * Scale, Top}; }
    [[nodiscard]] bool operator==(const TViewTransform&) const = default;
};

}  // namespace Orvex
