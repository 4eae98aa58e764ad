#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Orvex {

// A colour as 0x00BBGGRR, red in the lowest byte.
using TMapColor = std::uint32_t;

// A position in map units: X is the longitude, Y the latitude (degrees).
struct TMapPoint {
    double X = 0;
    double Y = 0;
};

// An axis-aligned box in map units.
struct TMapBox {
    double MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;
};

enum class TCursorMode { ZoomIn = 0, ZoomOut = 1, Pan = 2, Select = 3 };

// Shape types of a shapefile layer.
inline constexpr int ShapeTypePoint = 1;
inline constexpr int ShapeTypeArc = 3;
inline constexpr int ShapeTypePolygon = 5;

// The map control the engine draws on: shapefile layers with colours, cursor
// modes, zoom, pixel-to-map conversion and shape selection. The Qt canvas is
// one implementation; a recording fake is another, for tests of the engine.
// Layers are named by the handle AddLayer returns; positions run 0 ..
// NumLayers() - 1 in the order the layers were added.
class TMap {
public:
    virtual ~TMap() = default;

    virtual void SetCursorMode(TCursorMode mode) = 0;
    [[nodiscard]] virtual TCursorMode CursorMode() const = 0;

    // While locked, changes do not repaint; unlocking repaints once.
    virtual void LockWindow(bool locked) = 0;
    virtual void RemoveAllLayers() = 0;
    // Opens the shapefile and adds it as a layer on top; returns its handle.
    virtual int AddLayer(const std::filesystem::path& shpFile, bool visible) = 0;
    [[nodiscard]] virtual int NumLayers() const = 0;
    [[nodiscard]] virtual int LayerHandle(int position) const = 0;
    // The name a legend gives the layer (e.g. "Primary Roads"); a control
    // without a legend ignores it.
    virtual void SetLayerCaption(int /*handle*/, const std::string& /*caption*/) {}
    // Names the layer's polygons on the map with the text of their attribute
    // field (read from the layer's .dbf); an empty field takes the names
    // away. A control without labels ignores it.
    virtual void SetLayerLabelField(int /*handle*/, const std::string& /*field*/) {}
    virtual void ZoomToMaxExtents() = 0;
    [[nodiscard]] virtual TMapPoint PixelToProj(double pixelX, double pixelY) const = 0;

    [[nodiscard]] virtual TMapColor ShapeLayerFillColor(int handle) const = 0;
    [[nodiscard]] virtual TMapColor ShapeLayerLineColor(int handle) const = 0;
    // Setting a layer's fill or line colour clears its per-shape colours.
    virtual void SetShapeLayerFillColor(int handle, TMapColor color) = 0;
    virtual void SetShapeLayerLineColor(int handle, TMapColor color) = 0;
    virtual void SetShapeLayerPointColor(int handle, TMapColor color) = 0;
    virtual void SetShapeFillColor(int handle, int shape, TMapColor color) = 0;
    virtual void SetShapeLineColor(int handle, int shape, TMapColor color) = 0;

    // The layer's shapefile: its shape type, its file name, and the shapes
    // that touch box within tolerance (polygons containing or touching it,
    // lines passing within tolerance, points within tolerance). An empty
    // result means nothing was found.
    [[nodiscard]] virtual int LayerShapeType(int handle) const = 0;
    [[nodiscard]] virtual std::filesystem::path LayerFileName(int handle) const = 0;
    [[nodiscard]] virtual std::vector<int> SelectShapes(int handle, const TMapBox& box, double tolerance) const = 0;

    // The area the layer's shapes cover; none for a layer without shapes.
    [[nodiscard]] virtual std::optional<TMapBox> LayerExtents(int handle) const = 0;
    // Shows all of box, centred.
    virtual void ZoomToBox(const TMapBox& box) = 0;

    // The views shown, in order: every change of view (zoom, pan, full
    // extent, wheel) adds one after the current one and drops those the
    // user had gone back from. Going back or forward shows a recorded view
    // without recording it. Restarting keeps only the view shown now.
    [[nodiscard]] virtual bool CanZoomBack() const = 0;
    [[nodiscard]] virtual bool CanZoomForward() const = 0;
    virtual void ZoomBack() = 0;
    virtual void ZoomForward() = 0;
    virtual void RestartViewHistory() = 0;

    // Mouse events with button, shift state and pixel position.
    std::function<void(int button, int shift, int x, int y)> OnMouseUp;
    std::function<void(int button, int shift, int x, int y)> OnMouseMove;
    // The view, or where it stands in the history of views, has changed.
    std::function<void()> OnViewChanged;
};

}  // namespace Orvex
