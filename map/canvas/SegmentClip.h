#pragma once

#include <algorithm>

namespace Orvex {

// Clips the segment (x0, y0)-(x1, y1) to the closed box [minX, maxX] x
// [minY, maxY] (Liang-Barsky), moving its ends onto the box; false when the
// segment misses the box (the ends are then left as they were).
inline bool ClipSegmentToBox(double& x0, double& y0, double& x1, double& y1, double minX, double minY, double maxX,
                             double maxY) {
    double t0 = 0, t1 = 1;
    const double dx = x1 - x0, dy = y1 - y0;
    const auto clip = [&](double p, double q) {
        if (p == 0) return q >= 0;
        const double r = q / p;
        if (p < 0) {
            if (r > t1) return false;
            t0 = std::max(t0, r);
        } else {
            if (r < t0) return false;
            t1 = std::min(t1, r);
        }
        return true;
    };
    if (!(clip(-dx, x0 - minX) && clip(dx, maxX - x0) && clip(-dy, y0 - minY) && clip(dy, maxY - y0))) return false;
    // An end inside the box stays exactly where it was.
    const double sx = x0, sy = y0;
    if (t1 < 1) {
        x1 = sx + t1 * dx;
        y1 = sy + t1 * dy;
    }
    if (t0 > 0) {
        x0 = sx + t0 * dx;
        y0 = sy + t0 * dy;
    }
    return true;
}

}  // namespace Orvex
