#pragma once

#include <QImage>
#include <QWidget>
#include <memory>
#include <vector>

#include "map/TMap.h"
#include "map/canvas/TLabelImage.h"
#include "map/canvas/TLabelPlacer.h"
#include "map/canvas/TLayerRenderer.h"
#include "map/canvas/TMapOverlays.h"
#include "map/canvas/TShapeLayer.h"
#include "map/canvas/TViewHistory.h"
#include "map/canvas/TViewTransform.h"

namespace Orvex {

class TCanvasInteraction;

// The map control: a Qt widget showing shapefile layers, in the order they
// were added, through a view of longitude (x) and latitude (y) in true
// proportions (TViewTransform). Views are in widget (logical) pixels, as the
// mouse reports them; the picture is drawn in device pixels, sharp on a
// high-density screen.
// The layers are drawn into a back-buffer image only when layers, colours,
// the view or the size change; a paint copies that image (shifted while a
// pan drag holds it). Mouse events are reported in every cursor mode with
// button (1 left, 2 right, 4 middle, or-ed for a move) and shift state
// (1 Shift, 2 Ctrl, 4 Alt); the wheel zooms about the pointer in every mode,
// and the mouse's back and forward buttons go through the history of views.
// With the focus, + (also = and the keypad's) and - zoom about the centre,
// the arrow keys move the view by a quarter of it and Home shows the full
// extent.
// Operations on a handle that names no layer, or on a shape the layer does
// not have, throw TOrvexError.
class TMapCanvas final : public QWidget, public TMap {
    Q_OBJECT

public:
    explicit TMapCanvas(QWidget* parent = nullptr);
    ~TMapCanvas() override;

    void SetCursorMode(TCursorMode mode) override;
    [[nodiscard]] TCursorMode CursorMode() const override { return cursorMode; }
    void LockWindow(bool locked) override;
    void RemoveAllLayers() override;
    // Throws TOrvexError when the shapefile cannot be read.
    int AddLayer(const std::filesystem::path& shpFile, bool visible) override;
    [[nodiscard]] int NumLayers() const override { return static_cast<int>(layers.size()); }
    [[nodiscard]] int LayerHandle(int position) const override;
    void SetLayerCaption(int handle, const std::string& caption) override;
    // Reads the names at once; the labels are placed and drawn with the next picture.
    void SetLayerLabelField(int handle, const std::string& field) override;
    // Shows all visible layers, with a small margin; without layers nothing changes.
    void ZoomToMaxExtents() override;
    [[nodiscard]] TMapPoint PixelToProj(double pixelX, double pixelY) const override;

    [[nodiscard]] TMapColor ShapeLayerFillColor(int handle) const override;
    [[nodiscard]] TMapColor ShapeLayerLineColor(int handle) const override;
    void SetShapeLayerFillColor(int handle, TMapColor color) override;
    void SetShapeLayerLineColor(int handle, TMapColor color) override;
    void SetShapeLayerPointColor(int handle, TMapColor color) override;
    void SetShapeFillColor(int handle, int shape, TMapColor color) override;
    void SetShapeLineColor(int handle, int shape, TMapColor color) override;

    [[nodiscard]] int LayerShapeType(int handle) const override;
    [[nodiscard]] std::filesystem::path LayerFileName(int handle) const override;
    [[nodiscard]] std::vector<int> SelectShapes(int handle, const TMapBox& box, double tolerance) const override;
    [[nodiscard]] std::optional<TMapBox> LayerExtents(int handle) const override;
    void ZoomToBox(const TMapBox& box) override { SetExtents(box); }
    [[nodiscard]] bool CanZoomBack() const override { return history.CanGoBack(); }
    [[nodiscard]] bool CanZoomForward() const override { return history.CanGoForward(); }
    void ZoomBack() override;
    void ZoomForward() override;
    void RestartViewHistory() override;

    [[nodiscard]] TMapColor ShapeLayerPointColor(int handle) const;
    // The position of a map point in widget pixels (inverse of PixelToProj).
    [[nodiscard]] TMapPoint ProjToPixel(const TMapPoint& point) const;
    // How map units meet the widget's pixels now.
    [[nodiscard]] const TViewTransform& View() const { return CurrentView(); }
    // The map area shown, and a request to show all of box, centred.
    [[nodiscard]] TMapBox Extents() const { return CurrentView().VisibleBox(); }
    void SetExtents(const TMapBox& box);
    // Centres the view on the map point under pixel and multiplies the
    // shown area's width and height by factor (0.5: twice as close).
    void ZoomAtPixel(QPointF pixel, double factor);
    // Multiplies the shown area by factor, keeping the map point under pixel where it is.
    void ZoomAboutPixel(QPointF pixel, double factor);
    // Shows the map area under a rectangle of widget pixels.
    void ZoomToPixelRect(const QRectF& rect);
    // Moves the map with the hand: the point under p is then under p + delta.
    void PanByPixels(QPointF delta);
    // While held, paints move the last image instead of drawing a new one;
    // releasing draws once.
    void HoldImage(bool hold);

    // Paints the map as the widget shows it, at the widget's size: the back
    // buffer (drawn first when due and the map is not locked) and the
    // overlays over it, without the marks of a mouse drag. Paints, saved
    // images and copies all come from here, so they show the same picture.
    void PaintPicture(QPainter& painter);

    // Draws the back buffer now if anything changed, locked or not, and
    // returns it: in device pixels (the widget's size times its device pixel
    // ratio), with that ratio set on the image.
    const QImage& Redraw();
    // How often the layers have been drawn (for diagnostics and tests).
    [[nodiscard]] int RenderCount() const { return renderCount; }
    // The labels of the picture: a transparent image of its size, painted over
    // it, and how often labels have been placed (for diagnostics and tests).
    [[nodiscard]] const QImage& LabelImage() const { return labels.Image(); }
    [[nodiscard]] const std::vector<TPlacedLabel>& PlacedLabels() const { return labels.Placed(); }
    [[nodiscard]] int LabelPlacementCount() const { return labels.PlacementCount(); }

    // Smooth (antialiased) drawing, on unless switched off, and the opacity
    // of polygon fills in percent (100 unless set); a change redraws.
    void SetAntialiased(bool on);
    [[nodiscard]] bool Antialiased() const { return renderOptions.Antialiased; }
    void SetFillOpacity(int percent);
    [[nodiscard]] int FillOpacity() const { return renderOptions.FillOpacity; }

    // The scale bar and the legend over the map; both hidden until shown.
    void SetScaleBarShown(bool shown);
    void SetLegendShown(bool shown);
    [[nodiscard]] const TMapOverlays& Overlays() const { return overlays; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct TCanvasLayer {
        int Handle = 0;
        std::unique_ptr<TShapeLayer> Shapes;
        TLayerStyle Style;
        bool Visible = true;
        std::string Caption;
        // The attribute the shapes are labelled by, and their names; none without labels.
        std::string LabelField;
        std::unique_ptr<TLabelLayer> Labels;
    };

    [[nodiscard]] const TCanvasLayer& LayerOf(int handle) const;
    // The widget's device pixel ratio (1 when it gives none that is usable).
    [[nodiscard]] double PixelRatio() const;
    [[nodiscard]] TCanvasLayer& LayerOf(int handle);
    [[nodiscard]] int CheckedShape(const TCanvasLayer& layer, int shape) const;
    // The picture no longer matches: draw anew at the next paint.
    void Invalidate();
    void SetView(const TViewTransform& next);
    // The legend's rows for what the picture just drawn shows.
    void UpdateLegend();
    // Places and draws the labels of the picture just drawn.
    void DrawLabels();
    // The view of box at the widget's size, within the scales the map keeps to.
    [[nodiscard]] TViewTransform FittedView(const TViewArea& area) const;
    // The current view, refitted first when the widget's size changed (a
    // hidden widget learns of its new size only when shown).
    [[nodiscard]] const TViewTransform& CurrentView() const;
    // The view went from the area from to the one asked for now: kept in the
    // history, unless a pan drag is under way (the drag is kept when it ends).
    void ViewChangedFrom(const TViewArea& from);
    // Shows an area of the history without recording it.
    void ShowRecorded(const TViewArea& area);

    std::vector<TCanvasLayer> layers;
    int nextHandle = 0;
    TCursorMode cursorMode = TCursorMode::ZoomIn;
    // The current view, and the area last asked for, refitted on resize.
    mutable TViewTransform view;
    TViewArea requested{{-180, -90, 180, 90}, 1};
    int lockCount = 0;
    mutable bool dirty = true;
    bool holding = false;
    // The area shown when the pan drag began.
    TViewArea heldFrom;
    TViewHistory history;
    QImage image;
    TViewTransform imageView;
    int renderCount = 0;
    TRenderOptions renderOptions{.LevelOfDetail = true, .Antialiased = true, .FillOpacity = 100};
    TLabelImage labels;
    // The labels changed while the layers did not: only they are drawn anew.
    bool labelsDirty = false;
    std::unique_ptr<TCanvasInteraction> interaction;
    TMapOverlays overlays;
};

}  // namespace Orvex
