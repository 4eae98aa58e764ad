/*
 * Stands in for the map control in tests: each layer lives in a public vector whose index serves
 * as its handle, and calls such as locking, adding, removing and zooming append a short string to
 * Calls so a test can check their order. Tests seed a layer's ShapeType and Selection, and set
 * Origin, PixelSize and FailSelection, before driving the engine. Afterwards they read back
 * captions, colours, label fields, the call log and each selection search. Setting a layer's fill
 * or line colour wipes its per-shape colours. A handle outside the layer vector makes the
 * accessors throw std::out_of_range through at().
 */
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/TOrvexError.h"
#include "map/TMap.h"

namespace Orvex::Test {

// A map control that records what the engine asks of it.
class TRecordingMap final : public TMap {
public:
    struct TLayer {
        std::filesystem::path File;
        bool Visible = false;
        std::string Caption;
        // All three start at the same value, so a test can only tell that a colour was set if the
        // new value differs from it.
        TMapColor Fill = 0xFFFFFFFF, Line = 0xFFFFFFFF, Point = 0xFFFFFFFF;
        // What an identify sees: the layer's shape type, the shapes its
        // selection finds, and the per-shape colours set since the layer's
        // colours were last set.
        int ShapeType = 0;
        std::vector<int> Selection;
        std::map<int, TMapColor> ShapeFill, ShapeLine;
        // The field the layer is labelled by, and how often it was set.
        std::string LabelField;
        int LabelFieldCalls = 0;
    };

    void SetCursorMode(TCursorMode mode) override { cursor = mode; }
    [[nodiscard]] TCursorMode CursorMode() const override { return cursor; }
    void LockWindow(bool locked) override { Calls.push_back(locked ? "lock" : "unlock"); }
    void RemoveAllLayers() override {
        Layers.clear();
        Calls.push_back("remove all");
    }
    // The returned handle is the new layer's index, so numbering restarts at 0 after
    // RemoveAllLayers. The log keeps only the file name, e.g. "add roads.shp" whatever the
    // directory.
    int AddLayer(const std::filesystem::path& shpFile, bool visible) override {
        TLayer layer;
        layer.File = shpFile;
        layer.Visible = visible;
        Layers.push_back(std::move(layer));
        Calls.push_back("add " + shpFile.filename().string());
        return static_cast<int>(Layers.size()) - 1;
    }
    [[nodiscard]] int NumLayers() const override { return static_cast<int>(Layers.size()); }
    // Handle and position are the same number, which matches what AddLayer returns.
    [[nodiscard]] int LayerHandle(int position) const override { return position; }
    void SetLayerCaption(int handle, const std::string& caption) override { Layers.at(handle).Caption = caption; }
    // The counter goes up on every call, even when the field is unchanged, so tests can spot
    // repeated sets.
    void SetLayerLabelField(int handle, const std::string& field) override {
        Layers.at(handle).LabelField = field;
        ++Layers.at(handle).LabelFieldCalls;
    }
    void ZoomToMaxExtents() override { Calls.push_back("zoom full"); }
    // Pixel (x, y) is the map point Origin + (x, y) * PixelSize (y not flipped).
    [[nodiscard]] TMapPoint PixelToProj(double x, double y) const override {
        // With Origin (10, 20) and PixelSize 2, pixel (3, 4) maps to (16, 28).
        return {Origin.X + x * PixelSize, Origin.Y + y * PixelSize};
    }
    [[nodiscard]] TMapColor ShapeLayerFillColor(int handle) const override { return Layers.at(handle).Fill; }
    [[nodiscard]] TMapColor ShapeLayerLineColor(int handle) const override { return Layers.at(handle).Line; }
    // Dropping the per-shape colours here and in the line setter means ShapeFill and ShapeLine
    // hold only colours set after the last layer-wide change. The point colour setter leaves them
    // alone.
    void SetShapeLayerFillColor(int handle, TMapColor color) override {
        Layers.at(handle).Fill = color;
        ClearShapeColors(handle);
    }
    void SetShapeLayerLineColor(int handle, TMapColor color) override {
        Layers.at(handle).Line = color;
        ClearShapeColors(handle);
    }
    void SetShapeLayerPointColor(int handle, TMapColor color) override { Layers.at(handle).Point = color; }
    void SetShapeFillColor(int handle, int shape, TMapColor color) override {
        Layers.at(handle).ShapeFill[shape] = color;
    }
    void SetShapeLineColor(int handle, int shape, TMapColor color) override {
        Layers.at(handle).ShapeLine[shape] = color;
    }
    [[nodiscard]] int LayerShapeType(int handle) const override { return Layers.at(handle).ShapeType; }
    [[nodiscard]] std::filesystem::path LayerFileName(int handle) const override { return Layers.at(handle).File; }
    // The box and tolerance are logged before the failure check, so a search that throws is still
    // recorded. Searches is mutable because this method is const. The result ignores the box and
    // is just the layer's seeded Selection.
    [[nodiscard]] std::vector<int> SelectShapes(int handle, const TMapBox& box, double tolerance) const override {
        Searches.push_back({box, tolerance});
        if (FailSelection) throw TOrvexError("selection failed");
        return Layers.at(handle).Selection;
    }
    // No view of its own: no extents, no history.
    [[nodiscard]] std::optional<TMapBox> LayerExtents(int) const override { return std::nullopt; }
    void ZoomToBox(const TMapBox&) override { Calls.push_back("zoom box"); }
    // Both report false whatever zooms came before, yet ZoomBack and ZoomForward still log when
    // called.
    [[nodiscard]] bool CanZoomBack() const override { return false; }
    [[nodiscard]] bool CanZoomForward() const override { return false; }
    void ZoomBack() override { Calls.push_back("zoom back"); }
    void ZoomForward() override { Calls.push_back("zoom forward"); }
    void RestartViewHistory() override {}

    struct TSearch {
        TMapBox Box;
        double Tolerance = 0;
    };

    std::vector<TLayer> Layers;
    std::vector<std::string> Calls;
    mutable std::vector<TSearch> Searches;
    TMapPoint Origin;
    double PixelSize = 1;
    bool FailSelection = false;

private:
    void ClearShapeColors(int handle) {
        Layers.at(handle).ShapeFill.clear();
        Layers.at(handle).ShapeLine.clear();
    }

    // Reported as ZoomIn until SetCursorMode is called.
    TCursorMode cursor = TCursorMode::ZoomIn;
};

}  // namespace Orvex::Test
