// A full redraw at 1920 x 1080 of the large county's polygon layer (BLKCU,
// 102,400 blocks, filled and outlined) at its full extent: the canvas against
// GDAL's rasterizer (the baseline) burning the same polygons, read into
// memory first, into a 32-bit raster of the same size and view. GDAL only
// fills; the canvas fills and outlines. Loading is outside the timing on both
// sides. Also: GDAL into an 8-bit raster, and the canvas's renderer drawing
// every vertex of every shape (no level of detail), whose image the canvas's
// must equal (counter differing_pixels), also zoomed out and in.

#include "bench/MapDrawBench.h"

namespace {

using namespace Orvex::Bench;

void GdalPolygonsBaseline(benchmark::State& state) { RunGdal(state, "BLKCU", GDT_UInt32); }
void GdalPolygonsByteRaster(benchmark::State& state) { RunGdal(state, "BLKCU", GDT_Byte); }
void CanvasPolygons(benchmark::State& state) { RunCanvas(state, "BLKCU"); }
// Smooth drawing, at 1920 x 1080 and at twice that in both directions (the
// image of a device pixel ratio of 2), and Qt's antialiased painter.
void CanvasPolygonsAntialiased(benchmark::State& state) { RunCanvas(state, "BLKCU", 1, {.Smooth = true}); }
void CanvasPolygonsAntialiased2x(benchmark::State& state) { RunCanvas(state, "BLKCU", 1, {.Smooth = true, .Size = 2}); }
void CanvasPolygonsAntialiasedEveryVertex(benchmark::State& state) {
    RunEveryVertex(state, "BLKCU", 1, {.Smooth = true});
}
// The renderer alone with level of detail, against its every-vertex case:
// level of detail without the canvas's work around a redraw.
void RendererPolygonsLevelOfDetail(benchmark::State& state) {
    RunEveryVertex(state, "BLKCU", 1, {.LevelOfDetail = true});
}
void RendererPolygonsAntialiasedLevelOfDetail(benchmark::State& state) {
    RunEveryVertex(state, "BLKCU", 1, {.Smooth = true, .LevelOfDetail = true});
}
void CanvasPolygons2x(benchmark::State& state) { RunCanvas(state, "BLKCU", 1, {.Size = 2}); }
void QPainterPolygonsAntialiased(benchmark::State& state) { RunQPainter(state, "BLKCU"); }
#ifdef ORVEX_HAVE_CAIRO
void CairoPolygonsAntialiased(benchmark::State& state) { RunCairo(state, "BLKCU"); }
#endif
void CanvasPolygonsEveryVertex(benchmark::State& state) { RunEveryVertex(state, "BLKCU"); }
// The county at an eighth of its full-extent size (shapes below a pixel),
// and a sixteenth of it filling the image (most shapes outside the view).
void CanvasPolygonsZoomedOut(benchmark::State& state) { RunCanvas(state, "BLKCU", 8); }
void CanvasPolygonsZoomedOutEveryVertex(benchmark::State& state) { RunEveryVertex(state, "BLKCU", 8); }
void CanvasPolygonsZoomedIn(benchmark::State& state) { RunCanvas(state, "BLKCU", 0.25); }
void CanvasPolygonsZoomedInAntialiased(benchmark::State& state) { RunCanvas(state, "BLKCU", 0.25, {.Smooth = true}); }
void CanvasPolygonsZoomedInAntialiasedEveryVertex(benchmark::State& state) {
    RunEveryVertex(state, "BLKCU", 0.25, {.Smooth = true});
}
void CanvasPolygonsZoomedInEveryVertex(benchmark::State& state) { RunEveryVertex(state, "BLKCU", 0.25); }

BENCHMARK(GdalPolygonsBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GdalPolygonsByteRaster)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CanvasPolygons)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CanvasPolygonsEveryVertex)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CanvasPolygonsAntialiased)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CanvasPolygonsAntialiasedEveryVertex)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RendererPolygonsLevelOfDetail)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RendererPolygonsAntialiasedLevelOfDetail)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CanvasPolygons2x)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CanvasPolygonsAntialiased2x)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(QPainterPolygonsAntialiased)->Unit(benchmark::kMillisecond)->UseRealTime();
#ifdef ORVEX_HAVE_CAIRO
BENCHMARK(CairoPolygonsAntialiased)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif
BENCHMARK(CanvasPolygonsZoomedOut)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CanvasPolygonsZoomedOutEveryVertex)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CanvasPolygonsZoomedIn)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CanvasPolygonsZoomedInEveryVertex)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CanvasPolygonsZoomedInAntialiased)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CanvasPolygonsZoomedInAntialiasedEveryVertex)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return RunMapBenchmarks(argc, argv); }
