#pragma once

#include <cstddef>
#include <vector>

#include "map/TMap.h"

namespace Orvex {

// The areas a map has shown, in order, and the one shown now: a browser's
// back and forward over views.
class TViewHistory {
public:
    // The view changed from one area to another: the new area follows the
    // current one, and the areas gone back from are dropped. The first
    // change also keeps the area it started from.
    void Record(const TMapBox& from, const TMapBox& to) {
        if (views.empty()) views.push_back(from);
        if (SameBox(views[current], to)) return;
        views.resize(current + 1);
        views.push_back(to);
        current = views.size() - 1;
    }
    // Only box is left, as the current area.
    void Restart(const TMapBox& box) {
        views.assign(1, box);
        current = 0;
    }
    [[nodiscard]] bool CanGoBack() const { return current > 0; }
    [[nodiscard]] bool CanGoForward() const { return current + 1 < views.size(); }
    // The area to show; only called when there is one.
    const TMapBox& Back() { return views[--current]; }
    const TMapBox& Forward() { return views[++current]; }

private:
    static bool SameBox(const TMapBox& a, const TMapBox& b) {
        return a.MinX == b.MinX && a.MinY == b.MinY && a.MaxX == b.MaxX && a.MaxY == b.MaxY;
    }

    std::vector<TMapBox> views;
    std::size_t current = 0;
};

}  // namespace Orvex
