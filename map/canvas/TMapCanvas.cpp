/*
 * Holds shape layers loaded from files, each with a style, a caption and optional labels, and
 * shows them through a view transform that is refitted to the widget's size. Setters change a
 * layer or option and call Invalidate, which marks the picture dirty and asks for a repaint unless
 * the window is locked. paintEvent calls PaintPicture, which redraws only when something is dirty
 * and the canvas is neither locked nor holding. Redraw runs a TLayerRenderer over the visible
 * layers, then draws labels into their own image and refreshes the legend. View changes pass
 * through SetView or SetExtents, which record a history step through ViewChangedFrom, and mouse
 * and key input goes to an interaction object made for the current cursor mode.
 */
#include "map/canvas/TMapCanvas.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "app/TOrvexError.h"
#include "map/canvas/TCanvasInteraction.h"
#include "map/canvas/TLabelNames.h"

namespace Orvex {

namespace {

// Opaque white, used for the image, for an empty canvas and for widget area the shifted image
// leaves uncovered.
constexpr QRgb Background = 0xFFFFFFFF;
// Scales (map units per pixel) the view keeps within: from well below a
// millimetre to the whole earth many times over.
constexpr double MinScale = 1e-10;
constexpr double MaxScale = 1e3;
// Margin around the layers at the full extent, as a share of their size.
constexpr double FullExtentMargin = 0.02;
// One wheel notch (120) changes the scale by the square root of two.
constexpr double WheelNotchesPerDoubling = 2;
// The keys + and - halve and double the area shown; an arrow moves the view
// by this share of its width or height.
constexpr double KeyZoomFactor = 2;
constexpr double KeyPanShare = 0.25;

// A bit mask for the mouse callbacks: left 1, right 2, middle 4, so left plus middle gives 5.
int ButtonCode(Qt::MouseButtons buttons) {
    return (buttons & Qt::LeftButton ? 1 : 0) | (buttons & Qt::RightButton ? 2 : 0) |
           (buttons & Qt::MiddleButton ? 4 : 0);
}

// Shift 1, Ctrl 2, Alt 4, so Shift with Alt gives 5.
int ShiftCode(Qt::KeyboardModifiers modifiers) {
    return (modifiers & Qt::ShiftModifier ? 1 : 0) | (modifiers & Qt::ControlModifier ? 2 : 0) |
           (modifiers & Qt::AltModifier ? 4 : 0);
}

// floor rather than truncation, so a position of -0.3 gives pixel -1 and not 0.
int PixelOf(double position) { return static_cast<int>(std::floor(position)); }

}  // namespace

// Mouse tracking lets OnMouseMove fire without a button held, and the opaque attribute holds
// because PaintPicture covers every pixel. The cursor mode is set last so that an interaction
// exists before any event arrives.
TMapCanvas::TMapCanvas(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    view = FittedView(requested);
    SetCursorMode(TCursorMode::ZoomIn);
}

TMapCanvas::~TMapCanvas() {
    // The interaction may still talk to the canvas while it goes.
    interaction.reset();
}

// The old interaction is destroyed before the new one is made, so two never exist together, and
// the cursor follows the new one.
void TMapCanvas::SetCursorMode(TCursorMode mode) {
    interaction.reset();
    cursorMode = mode;
    interaction = MakeCanvasInteraction(mode, *this);
    setCursor(interaction->Cursor());
}

// Locks nest: each lock needs a matching unlock, and unlocks at zero are ignored. Changes made
// while locked only set flags, so the last unlock asks for a single repaint, and only if something
// changed.
void TMapCanvas::LockWindow(bool locked) {
    if (locked) {
        ++lockCount;
    } else if (lockCount > 0 && --lockCount == 0 && (dirty || labelsDirty)) {
        update();
    }
}

void TMapCanvas::RemoveAllLayers() {
    layers.clear();
    Invalidate();
}

// If the TShapeLayer constructor throws, nothing is added and nextHandle is unchanged. Handles
// come from a counter that is never reset, so a handle is never given out twice, even after
// RemoveAllLayers.
int TMapCanvas::AddLayer(const std::filesystem::path& shpFile, bool visible) {
    TCanvasLayer layer;
    layer.Shapes = std::make_unique<TShapeLayer>(shpFile);
    layer.Handle = nextHandle++;
    layer.Visible = visible;
    layers.push_back(std::move(layer));
    Invalidate();
    return layers.back().Handle;
}

// Positions follow drawing order. Out of range throws TOrvexError rather than returning a
// sentinel.
int TMapCanvas::LayerHandle(int position) const {
    if (position < 0 || position >= NumLayers())
        throw TOrvexError("There is no map layer at position " + std::to_string(position));
    return layers[static_cast<std::size_t>(position)].Handle;
}

// The binary search depends on layers only ever being appended at the back and cleared, never
// reordered.
const TMapCanvas::TCanvasLayer& TMapCanvas::LayerOf(int handle) const {
    // Handles grow with every layer added, so the layers are sorted by them.
    const auto found = std::lower_bound(layers.begin(), layers.end(), handle,
                                        [](const TCanvasLayer& layer, int h) { return layer.Handle < h; });
    if (found == layers.end() || found->Handle != handle)
        throw TOrvexError("There is no map layer with handle " + std::to_string(handle));
    return *found;
}

// The const_cast is sound because this overload is only reached through a non-const canvas.
TMapCanvas::TCanvasLayer& TMapCanvas::LayerOf(int handle) {
    return const_cast<TCanvasLayer&>(std::as_const(*this).LayerOf(handle));
}

int TMapCanvas::CheckedShape(const TCanvasLayer& layer, int shape) const {
    if (shape < 0 || shape >= layer.Shapes->ShapeCount())
        throw TOrvexError("The map layer " + layer.Shapes->FileName().string() + " has no shape " +
                          std::to_string(shape));
    return shape;
}

// Takes the union of the bounds of visible, non-empty layers. If there are none, the view is left
// as it is.
void TMapCanvas::ZoomToMaxExtents() {
    bool any = false;
    TMapBox all;
    for (const TCanvasLayer& layer : layers) {
        if (!layer.Visible || layer.Shapes->Empty()) continue;
        const TMapBox& b = layer.Shapes->Bounds();
        all = any ? TMapBox{std::min(all.MinX, b.MinX), std::min(all.MinY, b.MinY), std::max(all.MaxX, b.MaxX),
                            std::max(all.MaxY, b.MaxY)}
                  : b;
        any = true;
    }
    if (!any) return;
    // A lone point, or shapes along one line, still get an area around them.
    const double margin =
        std::max({(all.MaxX - all.MinX) * FullExtentMargin, (all.MaxY - all.MinY) * FullExtentMargin, 0.001});
    SetExtents({all.MinX - margin, all.MinY - margin, all.MaxX + margin, all.MaxY + margin});
}

TMapPoint TMapCanvas::PixelToProj(double pixelX, double pixelY) const {
    return CurrentView().PixelToMap(pixelX, pixelY);
}

TMapPoint TMapCanvas::ProjToPixel(const TMapPoint& point) const { return CurrentView().MapToPixel(point); }

void TMapCanvas::SetLayerCaption(int handle, const std::string& caption) {
    LayerOf(handle).Caption = caption;
    Invalidate();
}

void TMapCanvas::SetAntialiased(bool on) {
    if (renderOptions.Antialiased == on) return;
    renderOptions.Antialiased = on;
    Invalidate();
}

void TMapCanvas::SetFillOpacity(int percent) {
    percent = std::clamp(percent, 0, 100);
    if (renderOptions.FillOpacity == percent) return;
    renderOptions.FillOpacity = percent;
    Invalidate();
}

// Setting the field it already has does nothing. Otherwise the labels are rebuilt from names read
// for the field, and an empty field removes them. Only labelsDirty is set, so the layer image is
// kept and only the labels are drawn again.
void TMapCanvas::SetLayerLabelField(int handle, const std::string& field) {
    TCanvasLayer& layer = LayerOf(handle);
    if (layer.LabelField == field) return;
    layer.LabelField = field;
    layer.Labels.reset();
    if (!field.empty())
        layer.Labels = std::make_unique<TLabelLayer>(*layer.Shapes, ReadLabelNames(layer.Shapes->FileName(), field));
    labelsDirty = true;
    if (lockCount == 0) update();
}

// Overlays are painted on every paint, so no redraw of the map is needed.
void TMapCanvas::SetScaleBarShown(bool shown) {
    overlays.SetScaleBarShown(shown);
    update();
}

void TMapCanvas::SetLegendShown(bool shown) {
    overlays.SetLegendShown(shown);
    update();
}

TMapColor TMapCanvas::ShapeLayerFillColor(int handle) const { return LayerOf(handle).Style.Fill; }
TMapColor TMapCanvas::ShapeLayerLineColor(int handle) const { return LayerOf(handle).Style.Line; }
TMapColor TMapCanvas::ShapeLayerPointColor(int handle) const { return LayerOf(handle).Style.Point; }

// Colours keep only the low 24 bits (0x00BBGGRR). Both per-shape lists are emptied, and swapping
// with an empty vector also frees their memory. Every shape then takes the layer colours again,
// which also unpicks any picked lines or points.
void TMapCanvas::SetShapeLayerFillColor(int handle, TMapColor color) {
    TLayerStyle& style = LayerOf(handle).Style;
    style.Fill = color & 0x00FFFFFF;
    std::vector<TMapColor>().swap(style.ShapeFill);
    std::vector<TMapColor>().swap(style.ShapeLine);
    Invalidate();
}

void TMapCanvas::SetShapeLayerLineColor(int handle, TMapColor color) {
    TLayerStyle& style = LayerOf(handle).Style;
    style.Line = color & 0x00FFFFFF;
    std::vector<TMapColor>().swap(style.ShapeFill);
    std::vector<TMapColor>().swap(style.ShapeLine);
    Invalidate();
}

// Unlike the fill and line setters, the per-shape lists are kept.
void TMapCanvas::SetShapeLayerPointColor(int handle, TMapColor color) {
    LayerOf(handle).Style.Point = color & 0x00FFFFFF;
    Invalidate();
}

// On first use the list grows to one entry per shape, filled with NoShapeColor, because the
// renderer honours the list only when its size equals the shape count. Masking to 24 bits means a
// set colour can never equal NoShapeColor.
void TMapCanvas::SetShapeFillColor(int handle, int shape, TMapColor color) {
    TCanvasLayer& layer = LayerOf(handle);
    auto& colors = layer.Style.ShapeFill;
    const auto s = static_cast<std::size_t>(CheckedShape(layer, shape));
    colors.resize(static_cast<std::size_t>(layer.Shapes->ShapeCount()), NoShapeColor);
    colors[s] = color & 0x00FFFFFF;
    Invalidate();
}

// In a line or point layer, a colour of its own makes the shape a picked one, drawn wider or
// larger.
void TMapCanvas::SetShapeLineColor(int handle, int shape, TMapColor color) {
    TCanvasLayer& layer = LayerOf(handle);
    auto& colors = layer.Style.ShapeLine;
    const auto s = static_cast<std::size_t>(CheckedShape(layer, shape));
    colors.resize(static_cast<std::size_t>(layer.Shapes->ShapeCount()), NoShapeColor);
    colors[s] = color & 0x00FFFFFF;
    Invalidate();
}

int TMapCanvas::LayerShapeType(int handle) const { return LayerOf(handle).Shapes->ShapeType(); }

std::filesystem::path TMapCanvas::LayerFileName(int handle) const { return LayerOf(handle).Shapes->FileName(); }

std::vector<int> TMapCanvas::SelectShapes(int handle, const TMapBox& box, double tolerance) const {
    return LayerOf(handle).Shapes->SelectShapes(box, tolerance);
}

std::optional<TMapBox> TMapCanvas::LayerExtents(int handle) const {
    const TShapeLayer& shapes = *LayerOf(handle).Shapes;
    if (shapes.Empty()) return std::nullopt;
    return shapes.Bounds();
}

// When the fitted scale falls outside the limits, it is clamped and the area's centre is kept at
// the middle of the widget.
TViewTransform TMapCanvas::FittedView(const TViewArea& area) const {
    TViewTransform next = TViewTransform::FitArea(area, width(), height());
    if (next.Scale < MinScale || next.Scale > MaxScale) {
        const TMapBox& box = area.Box;
        const TMapPoint centre{(box.MinX + box.MaxX) / 2, (box.MinY + box.MaxY) / 2};
        next.Scale = std::clamp(next.Scale, MinScale, MaxScale);
        next.CentreOn(centre);
    }
    return next;
}

// Although const, this refits the view whenever the widget's size differs from the view's,
// counting a zero size as 1. It also marks the picture dirty, so callers that need the current fit
// call it first.
const TViewTransform& TMapCanvas::CurrentView() const {
    if (view.Width != std::max(width(), 1) || view.Height != std::max(height(), 1)) {
        view = FittedView(requested);
        dirty = true;
    }
    return view;
}

// The scale is clamped, and requested becomes the view's area so that a later resize refits this
// view. Invalidate runs before ViewChangedFrom, so the history and the callback see the new view.
void TMapCanvas::SetView(const TViewTransform& next) {
    // Panning or zooming without end cannot carry the view past the numbers.
    if (!std::isfinite(next.Left) || !std::isfinite(next.Top) || !std::isfinite(next.Scale) ||
        !std::isfinite(next.LongitudeFactor))
        return;
    const TViewArea from = requested;
    view = next;
    view.Scale = std::clamp(view.Scale, MinScale, MaxScale);
    requested = view.Area();
    Invalidate();
    ViewChangedFrom(from);
}

void TMapCanvas::SetExtents(const TMapBox& box) {
    if (!std::isfinite(box.MinX) || !std::isfinite(box.MinY) || !std::isfinite(box.MaxX) || !std::isfinite(box.MaxY))
        return;
    const TViewArea from = requested;
    ShowRecorded(TViewTransform::AreaOf(box));
    ViewChangedFrom(from);
}

// Does not record history. Back and Forward use it so that moving through the history adds no
// steps.
void TMapCanvas::ShowRecorded(const TViewArea& area) {
    view = FittedView(area);
    requested = area;
    Invalidate();
}

// While the image is held nothing is recorded. HoldImage(false) then records a single step from
// heldFrom, so a whole drag counts as one step.
void TMapCanvas::ViewChangedFrom(const TViewArea& from) {
    if (holding) return;
    history.Record(from, requested);
    if (OnViewChanged) OnViewChanged();
}

void TMapCanvas::ZoomBack() {
    if (!history.CanGoBack()) return;
    ShowRecorded(history.Back());
    if (OnViewChanged) OnViewChanged();
}

void TMapCanvas::ZoomForward() {
    if (!history.CanGoForward()) return;
    ShowRecorded(history.Forward());
    if (OnViewChanged) OnViewChanged();
}

void TMapCanvas::RestartViewHistory() {
    history.Restart(requested);
    if (OnViewChanged) OnViewChanged();
}

// The map point under the pixel becomes the view's centre, with the longitude factor taken at its
// latitude.
void TMapCanvas::ZoomAtPixel(QPointF pixel, double factor) {
    const TMapPoint centre = CurrentView().PixelToMap(pixel.x(), pixel.y());
    TViewTransform next = view;
    next.Scale = std::clamp(view.Scale * factor, MinScale, MaxScale);
    next.LongitudeFactor = TViewTransform::LongitudeFactorAt(centre.Y);
    next.CentreOn(centre);
    SetView(next);
}

// Keeps the map point under the pixel fixed. Top comes first, because the longitude factor depends
// on the new centre latitude and Left depends on ScaleX, which depends on the factor.
void TMapCanvas::ZoomAboutPixel(QPointF pixel, double factor) {
    const TMapPoint fixed = CurrentView().PixelToMap(pixel.x(), pixel.y());
    TViewTransform next = view;
    next.Scale = std::clamp(view.Scale * factor, MinScale, MaxScale);
    next.Top = fixed.Y + (pixel.y() + 0.5) * next.Scale;
    // The proportions of the latitude the zoomed view centres on.
    next.LongitudeFactor = TViewTransform::LongitudeFactorAt(next.Top - next.Height * next.Scale / 2);
    next.Left = fixed.X - (pixel.x() + 0.5) * next.ScaleX();
    SetView(next);
}

// Normalising lets a rectangle be dragged in any direction. Screen top maps to the larger y, so
// the corners swap into MinY and MaxY.
void TMapCanvas::ZoomToPixelRect(const QRectF& rect) {
    const QRectF r = rect.normalized();
    (void)CurrentView();  // refitted after a resize
    // The rectangle's edges, not the centres of its corner pixels.
    const TMapPoint topLeft = view.PixelToMap(r.left() - 0.5, r.top() - 0.5);
    const TMapPoint bottomRight = view.PixelToMap(r.right() - 0.5, r.bottom() - 0.5);
    SetExtents({topLeft.X, bottomRight.Y, bottomRight.X, topLeft.Y});
}

// Dragging right by dx lowers Left by dx times ScaleX, so the map follows the hand.
void TMapCanvas::PanByPixels(QPointF delta) {
    // The proportions stay those of the view panned: the picture only moves.
    TViewTransform next = CurrentView();
    next.Left -= delta.x() * view.ScaleX();
    next.Top += delta.y() * view.Scale;
    SetView(next);
}

// The update is needed because PaintPicture skips Redraw while holding, and releasing must show
// the new view.
void TMapCanvas::HoldImage(bool hold) {
    if (holding == hold) return;
    holding = hold;
    if (hold)
        heldFrom = requested;
    else
        ViewChangedFrom(heldFrom);
    update();
}

void TMapCanvas::Invalidate() {
    dirty = true;
    if (lockCount == 0) update();
}

// Falls back to 1 for a ratio that is not positive or not finite.
double TMapCanvas::PixelRatio() const {
    const double ratio = devicePixelRatioF();
    return ratio > 0 && std::isfinite(ratio) ? ratio : 1;
}

// The cached image is reused when nothing changed and its size, ratio and view still match, in
// which case only pending labels are redrawn. A new QImage is made only when the size changes.
const QImage& TMapCanvas::Redraw() {
    (void)CurrentView();  // refitted after a resize
    // The picture is drawn in the screen's own pixels, the view in the
    // widget's (logical) ones.
    const double ratio = PixelRatio();
    const TViewTransform device = view.AtPixelRatio(ratio);
    const QSize size(device.Width, device.Height);
    if (!dirty && image.size() == size && image.devicePixelRatio() == ratio && imageView == view) {
        if (labelsDirty) DrawLabels();
        return image;
    }
    if (image.size() != size) image = QImage(size, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Background);
    // The stride is in pixels: four bytes per RGB32 pixel, matching the target's 0xFFRRGGBB.
    const TRasterTarget target{reinterpret_cast<std::uint32_t*>(image.bits()), image.width(), image.height(),
                               image.bytesPerLine() / 4};
    TLayerRenderer renderer(target, device, renderOptions);
    for (const TCanvasLayer& layer : layers)
        if (layer.Visible) renderer.Draw(*layer.Shapes, layer.Style);
    // The logical view is stored, so PaintPicture can compare it with view to tell whether the
    // image is current.
    imageView = view;
    dirty = false;
    ++renderCount;
    DrawLabels();
    UpdateLegend();
    return image;
}

// Labels are drawn from imageView at the image's pixel ratio, so they line up with the layer image
// even while the view has moved on.
void TMapCanvas::DrawLabels() {
    std::vector<TLabelLayer*> labelled;
    for (const TCanvasLayer& layer : layers)
        if (layer.Visible && layer.Labels) labelled.push_back(layer.Labels.get());
    labels.Draw(labelled, imageView, image.devicePixelRatio());
    labelsDirty = false;
}

// Hidden layers are passed too, with their visibility flag. The map counts as drawn when any
// visible layer has shapes.
void TMapCanvas::UpdateLegend() {
    std::vector<TLegendLayer> shown;
    shown.reserve(layers.size());
    for (const TCanvasLayer& layer : layers)
        shown.push_back({layer.Shapes.get(), &layer.Style, layer.Caption, layer.Visible});
    overlays.SetLegendRows(LegendRows(shown, imageView.VisibleBox()));
    overlays.SetMapDrawn(std::any_of(layers.begin(), layers.end(), [](const TCanvasLayer& layer) {
        return layer.Visible && !layer.Shapes->Empty();
    }));
}

void TMapCanvas::PaintPicture(QPainter& painter) {
    (void)CurrentView();  // refitted after a resize
    // Moved to a screen of another pixel ratio: the picture is drawn anew.
    if (!image.isNull() && image.devicePixelRatio() != PixelRatio()) dirty = true;
    // While locked or holding, nothing is redrawn and the last image is shown instead.
    if ((dirty || labelsDirty) && lockCount == 0 && !holding) Redraw();
    QPoint offset;
    if (image.isNull()) {
        painter.fillRect(rect(), QColor::fromRgb(Background));
    } else if (imageView == view) {
        painter.drawImage(0, 0, image);
    } else {
        // A pan drag moves the last image with the hand; a locked map keeps
        // showing what it showed.
        // The image's size in the widget's pixels.
        const QSize logical = (QSizeF(image.size()) / image.devicePixelRatio()).toSize();
        // An image moved further than the widget is wide shows nothing of
        // it; the shift is held to that so that it stays a small int.
        const auto shift = [](double pixels, int limit) {
            return static_cast<int>(std::lround(std::clamp(pixels, -1.0 * limit, 1.0 * limit)));
        };
        // A shift is computed only when scale and longitude factor are unchanged, a pure pan. For
        // example, with imageView.Left 10, view.Left 9 and ScaleX 0.5, the image moves 2 pixels
        // right. After a zoom it is drawn unshifted.
        if (imageView.Scale == view.Scale && imageView.LongitudeFactor == view.LongitudeFactor)
            offset = QPoint(shift((imageView.Left - view.Left) / view.ScaleX(), width() + logical.width() + 1),
                            shift((view.Top - imageView.Top) / view.Scale, height() + logical.height() + 1));
        const QRect placed(offset, logical);
        // The uncovered area is filled by hand, because the opaque paint attribute means Qt does
        // not clear the widget.
        const QRegion uncovered = QRegion(rect()) - QRegion(placed);
        for (const QRect& part : uncovered) painter.fillRect(part, QColor::fromRgb(Background));
        painter.drawImage(offset, image);
    }
    // The label image uses the same offset, so labels move with the picture.
    painter.drawImage(offset, labels.Image());
    overlays.Paint(painter, view);
}

void TMapCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintPicture(painter);
    // The interaction's overlay is painted last, on top of the map, labels and overlays.
    interaction->PaintOverlay(painter);
}

void TMapCanvas::resizeEvent(QResizeEvent*) {
    // Keep showing the area last asked for, fitted to the new size.
    (void)CurrentView();
    update();
}

// The back and forward mouse buttons go to the view history and never reach the interaction.
void TMapCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::BackButton) {
        ZoomBack();
    } else if (event->button() == Qt::ForwardButton) {
        ZoomForward();
    } else {
        interaction->Press(event->position(), event->button());
    }
}

void TMapCanvas::mouseMoveEvent(QMouseEvent* event) {
    interaction->Move(event->position(), event->buttons());
    if (OnMouseMove)
        OnMouseMove(ButtonCode(event->buttons()), ShiftCode(event->modifiers()), PixelOf(event->position().x()),
                    PixelOf(event->position().y()));
}

void TMapCanvas::mouseReleaseEvent(QMouseEvent* event) {
    interaction->Release(event->position(), event->button());
    if (OnMouseUp)
        OnMouseUp(ButtonCode(event->button()), ShiftCode(event->modifiers()), PixelOf(event->position().x()),
                  PixelOf(event->position().y()));
}

void TMapCanvas::wheelEvent(QWheelEvent* event) {
    // Notches towards the screen show the map closer, away from it farther.
    const int delta = event->angleDelta().y();
    // A notch of +120 gives exp2(-0.5), about 0.707, so the map shows closer. A notch of -240
    // gives factor 2, showing twice as far out.
    if (delta != 0) ZoomAboutPixel(event->position(), std::exp2(-delta / (120.0 * WheelNotchesPerDoubling)));
    event->accept();
}

void TMapCanvas::keyPressEvent(QKeyEvent* event) {
    // Shift makes + on many keyboards, and the keypad's keys count too; keys
    // with Ctrl, Alt or Meta belong to the window's shortcuts.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        QWidget::keyPressEvent(event);
        return;
    }
    // The middle in event coordinates. For a width of 100 this is 49.5, which ZoomAboutPixel's
    // added half turns into 50, the exact centre.
    const QPointF centre((width() - 1) / 2.0, (height() - 1) / 2.0);
    const double panX = width() * KeyPanShare;
    const double panY = height() * KeyPanShare;
    switch (event->key()) {
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            ZoomAboutPixel(centre, 1 / KeyZoomFactor);
            break;
        case Qt::Key_Minus:
            ZoomAboutPixel(centre, KeyZoomFactor);
            break;
        // An arrow shows what lies that way: the map moves the other way.
        case Qt::Key_Left:
            PanByPixels({panX, 0});
            break;
        case Qt::Key_Right:
            PanByPixels({-panX, 0});
            break;
        case Qt::Key_Up:
            PanByPixels({0, panY});
            break;
        case Qt::Key_Down:
            PanByPixels({0, -panY});
            break;
        case Qt::Key_Home:
            ZoomToMaxExtents();
            break;
        // Other keys go to the base class so that parent widgets can handle them.
        default:
            QWidget::keyPressEvent(event);
            return;
    }
    // Only keys handled above are accepted.
    event->accept();
}

}  // namespace Orvex
