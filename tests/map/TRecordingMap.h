#pragma once

#include <map>
#include <string>
#include <vector>

#include "map/TMap.h"

namespace Orvex::Test {

// A map control that records what the engine asks of it.
class TRecordingMap final : public TMap {
public:
    struct TLayer {
        std::filesystem::path File;
        bool Visible = false;
        TMapColor Fill = 0xFFFFFFFF, Line = 0xFFFFFFFF, Point = 0xFFFFFFFF;
    };

    void SetCursorMode(TCursorMode mode) override { cursor = mode; }
    [[nodiscard]] TCursorMode CursorMode() const override { return cursor; }
    void LockWindow(bool locked) override { Calls.push_back(locked ? "lock" : "unlock"); }
    void RemoveAllLayers() override {
        Layers.clear();
        Calls.push_back("remove all");
    }
    int AddLayer(const std::filesystem::path& shpFile, bool visible) override {
        Layers.push_back({shpFile, visible});
        Calls.push_back("add " + shpFile.filename().string());
        return static_cast<int>(Layers.size()) - 1;
    }
    [[nodiscard]] int NumLayers() const override { return static_cast<int>(Layers.size()); }
    [[nodiscard]] int LayerHandle(int position) const override { return position; }
    void ZoomToMaxExtents() override { Calls.push_back("zoom full"); }
    [[nodiscard]] TMapPoint PixelToProj(double x, double y) const override { return {x, y}; }
    [[nodiscard]] TMapColor ShapeLayerFillColor(int handle) const override { return Layers.at(handle).Fill; }
    [[nodiscard]] TMapColor ShapeLayerLineColor(int handle) const override { return Layers.at(handle).Line; }
    void SetShapeLayerFillColor(int handle, TMapColor color) override { Layers.at(handle).Fill = color; }
    void SetShapeLayerLineColor(int handle, TMapColor color) override { Layers.at(handle).Line = color; }
    void SetShapeLayerPointColor(int handle, TMapColor color) override { Layers.at(handle).Point = color; }
    void SetShapeFillColor(int, int, TMapColor) override {}
    void SetShapeLineColor(int, int, TMapColor) override {}
    [[nodiscard]] int LayerShapeType(int) const override { return 0; }
    [[nodiscard]] std::filesystem::path LayerFileName(int handle) const override { return Layers.at(handle).File; }
    [[nodiscard]] std::vector<int> SelectShapes(int, const TMapBox&, double) const override { return {}; }

    std::vector<TLayer> Layers;
    std::vector<std::string> Calls;

private:
    TCursorMode cursor = TCursorMode::ZoomIn;
};

}  // namespace Orvex::Test
