// A full redraw at 1920 x 1080 of the large county's line layer (LKA,
// 307,840 lines) at its full extent: the canvas against GDAL's rasterizer
// (the baseline) burning the same lines, read into memory first, into a
// 32-bit raster of the same size and view. Loading is outside the timing on
// both sides. Also: GDAL into an 8-bit raster, and the canvas's renderer
// drawing every vertex of every shape (no level of detail), whose image the
// canvas's must equal (counter differing_pixels), also zoomed out and in.
// Every canvas case draws sharp unless its name says Antialiased (smooth
// drawing); 2x is the same view in an image twice as wide and high.

#include "bench/MapDrawBench.h"

namespace {

using namespace Orvex::Bench;

void GdalLinesBaseline(benchmark::State& state) { RunGdal(state, "LKA", GDT_UInt32); }
void GdalLinesByteRaster(benchmark::State& state) { RunGdal(state, "LKA", GDT_Byte); }
void CanvasLines(benchmark::State& state) { RunCanvas(state, "LKA"); }
// Smooth drawing, at 1920 x 1080 and at twice that in both directions (the
// image of a device pixel ratio of 2), and Qt's antialiased painter.
void CanvasLinesAntialiased(benchmark::State& state) { RunCanvas(state, "LKA", 1, {.Smooth = true}); }
void CanvasLinesAntialiased2x(benchmark::State& state) { RunCanvas(state, "LKA", 1, {.Smooth = true, .Size = 2}); }
void CanvasLinesAntialiasedEveryVertex(benchmark::State& state) { RunEveryVertex(state, "LKA", 1, {.Smooth = true}); }
// The renderer alone with level of detail, against its every-vertex case:
// level of detail without the canvas's work around a redraw.
void RendererLinesLevelOfDetail(benchmark::State& state) { RunEveryVertex(state, "LKA", 1, {.LevelOfDetail = true}); }
void RendererLinesAntialiasedLevelOfDetail(benchmark::State& state) {
    RunEveryVertex(state, "LKA", 1, {.Smooth = true, .LevelOfDetail = true});
}
void CanvasLines2x(benchmark::State& state) { RunCanvas(state, "LKA", 1, {.Size = 2}); }
void QPainterLinesAntialiased(benchmark::State& state) { RunQPainter(state, "LKA"); }
#ifdef ORVEX_HAVE_CAIRO
void CairoLinesAntialiased(benchmark::State& state) { RunCairo(state, "LKA"); }
#endif
void CanvasLinesEveryVertex(benchmark::State& state) { RunEveryVertex(state, "LKA"); }
// The county at an eighth of its full-extent size (shapes below a pixel),
// and a sixteenth of it filling the image (most shapes outside the view).
void CanvasLinesZoomedOut(benchmark::State& state) { RunCanvas(state, "LKA", 8); }
void CanvasLinesZoomedOutEveryVertex(benchmark::State& state) { RunEveryVertex(state, "LKA", 8); }
void CanvasLinesZoomedIn(benchmark::State& state) { RunCanvas(state, "LKA", 0.25); }
void CanvasLinesZoomedInAntialiased(benchmark::State& state) { RunCanvas(state, "LKA", 0.25, {.Smooth = true}); }
void CanvasLinesZoomedInAntialiasedEveryVertex(benchmark::State& state) {
    RunEveryVertex(state, "LKA", 0.25, {.Smooth = true});
}
void CanvasLinesZoomedInEveryVertex(benchmark::State& state) { RunEveryVertex(state, "LKA", 0.25); }

BENCHMARK(GdalLinesBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GdalLinesByteRaster)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CanvasLines)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CanvasLinesEveryVertex)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CanvasLinesAntialiased)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CanvasLinesAntialiasedEveryVertex)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RendererLinesLevelOfDetail)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RendererLinesAntialiasedLevelOfDetail)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CanvasLines2x)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CanvasLinesAntialiased2x)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(QPainterLinesAntialiased)->Unit(benchmark::kMillisecond)->UseRealTime();
#ifdef ORVEX_HAVE_CAIRO
BENCHMARK(CairoLinesAntialiased)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif
BENCHMARK(CanvasLinesZoomedOut)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CanvasLinesZoomedOutEveryVertex)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CanvasLinesZoomedIn)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CanvasLinesZoomedInEveryVertex)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CanvasLinesZoomedInAntialiased)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CanvasLinesZoomedInAntialiasedEveryVertex)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return RunMapBenchmarks(argc, argv); }
