#pragma once

#include <QPainter>
#include <QPointF>
#include <memory>

#include "map/TMap.h"

namespace Orvex {

class TMapCanvas;

// What the mouse does on the canvas in one cursor mode: zoom in (click or
// box), zoom out (click), pan (drag) or nothing of its own (select, where
// the canvas only reports the mouse-up). Positions are in widget pixels.
class TCanvasInteraction {
public:
    explicit TCanvasInteraction(TMapCanvas& canvas) : canvas(canvas) {}
    virtual ~TCanvasInteraction() = default;
    TCanvasInteraction(const TCanvasInteraction&) = delete;
    TCanvasInteraction& operator=(const TCanvasInteraction&) = delete;

    virtual void Press(QPointF, Qt::MouseButton) {}
    virtual void Move(QPointF, Qt::MouseButtons) {}
    virtual void Release(QPointF, Qt::MouseButton) {}
    // Draws what the interaction shows over the map (the zoom box).
    virtual void PaintOverlay(QPainter&) const {}
    [[nodiscard]] virtual Qt::CursorShape Cursor() const = 0;

protected:
    TMapCanvas& canvas;
};

// The interaction of a cursor mode.
[[nodiscard]] std::unique_ptr<TCanvasInteraction> MakeCanvasInteraction(TCursorMode mode, TMapCanvas& canvas);

}  // namespace Orvex
