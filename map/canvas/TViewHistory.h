#pragma once

#include <cstddef>
#include <vector>

#include "map/canvas/TViewTransform.h"

namespace Orvex {

// The areas a map has shown (each with its proportions), in order, and the
// one shown now: a browser's back and forward over views.
class TViewHistory {
public:
    // The view changed from one area to another: the new area follows the
    // current one, and the areas gone back from are dropped. The first
    // change also keeps the area it started from.
    void Record(const TViewArea& from, const TViewArea& to) {
        if (views.empty()) views.push_back(from);
        if (views[current] == to) return;
        views.resize(current + 1);
        views.push_back(to);
        current = views.size() - 1;
    }
    // Only area is left, as the current one.
    void Restart(const TViewArea& area) {
        views.assign(1, area);
        current = 0;
    }
    [[nodiscard]] bool CanGoBack() const { return current > 0; }
    [[nodiscard]] bool CanGoForward() const { return current + 1 < views.size(); }
    // The area to show; only called when there is one.
    const TViewArea& Back() { return views[--current]; }
    const TViewArea& Forward() { return views[++current]; }

private:
    std::vector<TViewArea> views;
    std::size_t current = 0;
};

}  // namespace Orvex
