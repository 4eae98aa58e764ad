#pragma once

// The bodies of the drawing benchmarks, shared by the line and polygon programs.

#include <QPainter>
#include <QPainterPath>
#include <map>
#include <memory>

#ifdef ORVEX_HAVE_CAIRO
#include <cairo.h>
#endif

#include "bench/MapBenchSupport.h"
#include "map/canvas/TLayerRenderer.h"

namespace Orvex::Bench {

// One loaded scene per layer and image size for the whole program: loading
// is slow and not measured. Size 2 is the image of a device pixel ratio of
// 2 (3840 x 2160) showing the same area.
inline TCanvasScene& CanvasScene(const std::string& abrev, int size = 1) {
    static std::map<std::pair<std::string, int>, std::unique_ptr<TCanvasScene>> scenes;
    auto& scene = scenes[{abrev, size}];
    if (!scene) scene = std::make_unique<TCanvasScene>(abrev, ImageWidth * size, ImageHeight * size);
    return *scene;
}

// How a benchmark draws: sharp or smooth, at which image size, and (for the
// renderer on its own) with level of detail or every vertex.
struct TDrawing {
    bool Smooth = false;
    int Size = 1;
    bool LevelOfDetail = false;
};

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
inline void RunCanvas(benchmark::State& state, const std::string& abrev, double zoom = 1, TDrawing drawing = {}) {
    TCanvasScene& scene = CanvasScene(abrev, drawing.Size);
    scene.canvas.SetAntialiased(drawing.Smooth);
    ShowZoomed(scene, zoom);
    const auto shapes = scene.canvas.SelectShapes(scene.Handle, {-1e9, -1e9, 1e9, 1e9}, 0).size();
    for (auto _ : state) {
        // Setting the layer colour makes the picture stale; Redraw draws it anew.
        scene.canvas.SetShapeLayerLineColor(scene.Handle, 0x00804020);
        benchmark::DoNotOptimize(scene.canvas.Redraw().constBits());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(shapes));
    state.counters["image_width"] = scene.canvas.Redraw().width();
}

// A layer of the large county read on its own, once, for the cases that draw
// without the canvas.
inline const TShapeLayer& LargeCountyLayer(const std::string& abrev) {
    static std::map<std::string, std::unique_ptr<TShapeLayer>> layers;
    auto& layer = layers[abrev];
    if (!layer) layer = std::make_unique<TShapeLayer>(LargeCountyDir() / (abrev + ".shp"));
    return *layer;
}

// The canvas's renderer on its own drawing every vertex of every shape (no
// level of detail, unless drawing asks for it) into an image like the
// canvas's, at the same view; then the number of pixels where the canvas's
// own picture differs.
inline void RunEveryVertex(benchmark::State& state, const std::string& abrev, double zoom = 1, TDrawing drawing = {}) {
    TCanvasScene& scene = CanvasScene(abrev);
    scene.canvas.SetAntialiased(drawing.Smooth);
    ShowZoomed(scene, zoom);
    const TShapeLayer& layer = LargeCountyLayer(abrev);
    const TViewTransform view = scene.canvas.View();
    TLayerStyle style;
    style.Line = 0x00804020;
    QImage image(ImageWidth, ImageHeight, QImage::Format_RGB32);
    const TRasterTarget target{reinterpret_cast<std::uint32_t*>(image.bits()), image.width(), image.height(),
                               image.bytesPerLine() / 4};
    for (auto _ : state) {
        image.fill(0xFFFFFFFF);
        TLayerRenderer renderer(target, view, {.LevelOfDetail = drawing.LevelOfDetail, .Antialiased = drawing.Smooth});
        renderer.Draw(layer, style);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations() * layer.ShapeCount());

    scene.canvas.SetShapeLayerLineColor(scene.Handle, style.Line);
    const QImage& quick = scene.canvas.Redraw();
    std::int64_t differing = 0;
    for (int y = 0; y < ImageHeight; ++y)
        for (int x = 0; x < ImageWidth; ++x) differing += quick.pixel(x, y) != image.pixel(x, y);
    state.counters["differing_pixels"] = static_cast<double>(differing);
}

// A layer of the large county and the canvas's full-extent view of it, for
// the libraries' cases.
struct TLibraryScene {
    const TShapeLayer& Layer;
    TViewTransform View;
    // A vertex's position in the image, in the canvas's proportions.
    [[nodiscard]] QPointF ToImage(const TMapPoint& vertex) const {
        return {(vertex.X - View.Left) / View.ScaleX(), (View.Top - vertex.Y) / View.Scale};
    }
};

inline TLibraryScene LibraryScene(const std::string& abrev) {
    TCanvasScene& scene = CanvasScene(abrev);
    scene.canvas.ZoomToMaxExtents();
    return {LargeCountyLayer(abrev), scene.canvas.View()};
}

// Qt's own antialiased painter drawing the same layer at the same view into
// an image like the canvas's: polygons as paths (even-odd) filled and
// outlined with a one-pixel pen, lines as polylines. The reference for the
// canvas's own coverage rasterizer.
inline void RunQPainter(benchmark::State& state, const std::string& abrev) {
    const TLibraryScene scene = LibraryScene(abrev);
    const TShapeLayer& layer = scene.Layer;
    const bool polygons = layer.Kind() == TShapeKind::Polygon;
    QImage image(ImageWidth, ImageHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        image.fill(0xFFFFFFFF);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(0x20, 0x40, 0x80), 1));
        painter.setBrush(QColor(0xD4, 0xD0, 0xC8));
        QPolygonF ring;
        for (int s = 0; s < layer.ShapeCount(); ++s) {
            QPainterPath path;
            path.setFillRule(Qt::OddEvenFill);
            for (int p = 0; p < layer.PartCount(s); ++p) {
                ring.clear();
                for (const TMapPoint& vertex : layer.Part(s, p)) ring.append(scene.ToImage(vertex));
                if (polygons)
                    path.addPolygon(ring);
                else
                    painter.drawPolyline(ring);
            }
            if (polygons) painter.drawPath(path);
        }
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations() * layer.ShapeCount());
}

#ifdef ORVEX_HAVE_CAIRO
// The same drawing as RunQPainter through cairo (its image surface, default
// antialiasing): each shape one path, even-odd, filled and stroked one pixel
// wide, or lines stroked. The other library the canvas's rasterizer was
// measured against.
inline void RunCairo(benchmark::State& state, const std::string& abrev) {
    const TLibraryScene scene = LibraryScene(abrev);
    const TShapeLayer& layer = scene.Layer;
    const bool polygons = layer.Kind() == TShapeKind::Polygon;
    const std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, ImageWidth, ImageHeight), cairo_surface_destroy);
    for (auto _ : state) {
        cairo_t* cr = cairo_create(surface.get());
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_set_line_width(cr, 1);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        for (int s = 0; s < layer.ShapeCount(); ++s) {
            cairo_new_path(cr);
            for (int p = 0; p < layer.PartCount(s); ++p) {
                bool first = true;
                for (const TMapPoint& vertex : layer.Part(s, p)) {
                    const QPointF at = scene.ToImage(vertex);
                    first ? cairo_move_to(cr, at.x(), at.y()) : cairo_line_to(cr, at.x(), at.y());
                    first = false;
                }
                if (polygons) cairo_close_path(cr);
            }
            if (polygons) {
                cairo_set_source_rgb(cr, 0xD4 / 255.0, 0xD0 / 255.0, 0xC8 / 255.0);
                cairo_fill_preserve(cr);
            }
            cairo_set_source_rgb(cr, 0x20 / 255.0, 0x40 / 255.0, 0x80 / 255.0);
            cairo_stroke(cr);
        }
        cairo_destroy(cr);
        cairo_surface_flush(surface.get());
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface.get()));
    }
    state.SetItemsProcessed(state.iterations() * layer.ShapeCount());
}
#endif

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
