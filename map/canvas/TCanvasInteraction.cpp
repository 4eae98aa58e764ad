#include "map/canvas/TCanvasInteraction.h"

#include <QApplication>
#include <QPen>
#include <optional>

#include "map/canvas/TMapCanvas.h"

namespace Orvex {

namespace {

bool Moved(QPointF from, QPointF to) { return (to - from).manhattanLength() >= QApplication::startDragDistance(); }

// Zoom in: a click shows the map twice as close, centred where clicked; a
// drag draws a box and shows the area inside it.
class TZoomInInteraction final : public TCanvasInteraction {
public:
    using TCanvasInteraction::TCanvasInteraction;

    void Press(QPointF position, Qt::MouseButton button) override {
        if (button != Qt::LeftButton) return;
        pressed = true;
        dragging = false;
        start = current = position;
    }
    void Move(QPointF position, Qt::MouseButtons buttons) override {
        if (!pressed || !(buttons & Qt::LeftButton)) return;
        current = position;
        if (!dragging) dragging = Moved(start, current);
        if (dragging) canvas.update();
    }
    void Release(QPointF position, Qt::MouseButton button) override {
        if (!pressed || button != Qt::LeftButton) return;
        pressed = false;
        current = position;
        if (dragging || Moved(start, current)) {
            dragging = false;
            const QRectF box = QRectF(start, current).normalized();
            if (box.width() >= 1 && box.height() >= 1) canvas.ZoomToPixelRect(box);
            canvas.update();
        } else {
            canvas.ZoomAtPixel(position, 0.5);
        }
    }
    void PaintOverlay(QPainter& painter) const override {
        if (!dragging) return;
        painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(start, current).normalized());
    }
    [[nodiscard]] Qt::CursorShape Cursor() const override { return Qt::CrossCursor; }

private:
    bool pressed = false;
    bool dragging = false;
    QPointF start, current;
};

// Zoom out: a click shows the map twice as far, centred where clicked.
class TZoomOutInteraction final : public TCanvasInteraction {
public:
    using TCanvasInteraction::TCanvasInteraction;

    void Press(QPointF position, Qt::MouseButton button) override {
        if (button == Qt::LeftButton) pressed = position;
    }
    void Release(QPointF position, Qt::MouseButton button) override {
        if (button != Qt::LeftButton || !pressed) return;
        if (!Moved(*pressed, position)) canvas.ZoomAtPixel(position, 2);
        pressed.reset();
    }
    [[nodiscard]] Qt::CursorShape Cursor() const override { return Qt::CrossCursor; }

private:
    std::optional<QPointF> pressed;
};

// Pan: the map follows the hand while the button is down; the last image
// moves with it and the layers are drawn once, when the button comes up.
class TPanInteraction final : public TCanvasInteraction {
public:
    using TCanvasInteraction::TCanvasInteraction;
    ~TPanInteraction() override {
        if (last) canvas.HoldImage(false);
    }

    void Press(QPointF position, Qt::MouseButton button) override {
        if (button != Qt::LeftButton) return;
        last = position;
        canvas.HoldImage(true);
        canvas.setCursor(Qt::ClosedHandCursor);
    }
    void Move(QPointF position, Qt::MouseButtons buttons) override {
        if (!last || !(buttons & Qt::LeftButton)) return;
        canvas.PanByPixels(position - *last);
        last = position;
    }
    void Release(QPointF position, Qt::MouseButton button) override {
        if (!last || button != Qt::LeftButton) return;
        canvas.PanByPixels(position - *last);
        last.reset();
        canvas.setCursor(Cursor());
        canvas.HoldImage(false);
    }
    [[nodiscard]] Qt::CursorShape Cursor() const override { return Qt::OpenHandCursor; }

private:
    std::optional<QPointF> last;
};

// Select: nothing of its own; the canvas reports the mouse-up and the
// engine identifies what lies under it.
class TSelectInteraction final : public TCanvasInteraction {
public:
    using TCanvasInteraction::TCanvasInteraction;
    [[nodiscard]] Qt::CursorShape Cursor() const override { return Qt::PointingHandCursor; }
};

}  // namespace

std::unique_ptr<TCanvasInteraction> MakeCanvasInteraction(TCursorMode mode, TMapCanvas& canvas) {
    switch (mode) {
        case TCursorMode::ZoomOut:
            return std::make_unique<TZoomOutInteraction>(canvas);
        case TCursorMode::Pan:
            return std::make_unique<TPanInteraction>(canvas);
        case TCursorMode::Select:
            return std::make_unique<TSelectInteraction>(canvas);
        case TCursorMode::ZoomIn:
        default:
            return std::make_unique<TZoomInInteraction>(canvas);
    }
}

}  // namespace Orvex
