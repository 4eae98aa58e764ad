#pragma once

// The bodies of the drawing benchmarks, shared by the line and polygon programs.

#include <map>

#include "bench/MapBenchSupport.h"
#include "map/canvas/TLayerRenderer.h"

namespace Orvex::Bench {

// One loaded scene per layer for the whole program: loading is slow and not measured.
inline TCanvasScene& CanvasScene(const std::string& abrev) {
    static std::map<std::string, std::unique_ptr<TCanvasScene>> scenes;
    auto& scene = scenes[abrev];
    if (!scene) scene = std::make_unique<TCanvasScene>(abrev);
    return *scene;
}

// The full extent of the scene, or the area around its centre that is zoom
// times as wide (above 1: zoomed out, below 1: zoomed in).
inline void ShowZoomed(TCanvasScene& scene, double zoom) {
    scene.canvas.ZoomToMaxExtents();
    const TMapBox full = scene.canvas.Extents();
    const double cx = (full.MinX + full.MaxX) / 2, cy = (full.MinY + full.MaxY) / 2;
    const double hx = (full.MaxX - full.MinX) / 2 * zoom, hy = (full.MaxY - full.MinY) / 2 * zoom;
    scene.canvas.SetExtents({cx - hx, cy - hy, cx + hx, cy + hy});
}

// A redraw of the canvas (with level of detail) at the zoom.
inline void RunCanvas(benchmark::State& state, const std::string& abrev, double zoom = 1) {
    TCanvasScene& scene = CanvasScene(abrev);
    ShowZoomed(scene, zoom);
    const auto shapes = scene.canvas.SelectShapes(scene.Handle, {-1e9, -1e9, 1e9, 1e9}, 0).size();
    for (auto _ : state) {
        // Setting the layer colour makes the picture stale; Redraw draws it anew.
        scene.canvas.SetShapeLayerLineColor(scene.Handle, 0x00804020);
        benchmark::DoNotOptimize(scene.canvas.Redraw().constBits());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(shapes));
}

// The canvas's renderer drawing every vertex of every shape (no level of
// detail) into an image like the canvas's, at the same view; then the
// number of pixels where the canvas's own picture differs.
inline void RunEveryVertex(benchmark::State& state, const std::string& abrev, double zoom = 1) {
    TCanvasScene& scene = CanvasScene(abrev);
    ShowZoomed(scene, zoom);
    static std::map<std::string, std::unique_ptr<TShapeLayer>> layers;
    auto& layer = layers[abrev];
    if (!layer) layer = std::make_unique<TShapeLayer>(LargeCountyDir() / (abrev + ".shp"));
    const TViewTransform view = scene.canvas.View();
    TLayerStyle style;
    style.Line = 0x00804020;
    QImage image(ImageWidth, ImageHeight, QImage::Format_RGB32);
    const TRasterTarget target{reinterpret_cast<std::uint32_t*>(image.bits()), image.width(), image.height(),
                               image.bytesPerLine() / 4};
    for (auto _ : state) {
        image.fill(0xFFFFFFFF);
        TLayerRenderer renderer(target, view, {false});
        renderer.Draw(*layer, style);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations() * layer->ShapeCount());

    scene.canvas.SetShapeLayerLineColor(scene.Handle, style.Line);
    const QImage& quick = scene.canvas.Redraw();
    std::int64_t differing = 0;
    for (int y = 0; y < ImageHeight; ++y)
        for (int x = 0; x < ImageWidth; ++x) differing += quick.pixel(x, y) != image.pixel(x, y);
    state.counters["differing_pixels"] = static_cast<double>(differing);
}

#ifdef ORVEX_HAVE_GDAL
inline void RunGdal(benchmark::State& state, const std::string& abrev, GDALDataType type) {
    static std::map<std::pair<std::string, int>, std::unique_ptr<TGdalScene>> scenes;
    auto& scene = scenes[{abrev, static_cast<int>(type)}];
    if (!scene) {
        TCanvasScene& canvas = CanvasScene(abrev);
        canvas.canvas.ZoomToMaxExtents();
        scene = std::make_unique<TGdalScene>(LargeCountyDir() / (abrev + ".shp"), canvas.canvas.Extents(), type);
    }
    for (auto _ : state) scene->Burn();
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(scene->Count()));
}
#else
inline constexpr int GDT_UInt32 = 0, GDT_Byte = 0;
inline void RunGdal(benchmark::State& state, const std::string&, int) {
    state.SkipWithError("built without GDAL (libgdal-dev)");
}
#endif

}  // namespace Orvex::Bench
