// Drawing a whole state on the map canvas: every county of Iowa with the
// layers the sample data set holds, from the scratch cache, at the full
// extent, through the map engine; against the canvas drawing the same cached
// shapefiles added directly (the work the engine cannot avoid).
//
//   ORVEX_SAMPLE_DIR=build/tools bench_StateDrawBench --benchmark_repetitions=5
//
// ORVEX_SAMPLE_DIR is a program directory laid out by scripts/sample-data.sh;
// ORVEX_BENCH_LAYERS (default CTYCU,LKF,LPT: what the sample holds) the layers shown. The first drawing
// fills the scratch cache and is not timed.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <iostream>

#include "app/C_Global.h"
#include "app/LayerCatalogue.h"
#include "map/TBrlMapWinGIS.h"
#include "map/canvas/TMapCanvas.h"
#include "store/FirebirdClient.h"
#include "tools/ToolStartup.h"

namespace {

using namespace Orvex;

// Iowa's 99 counties have the odd codes 001 to 197.
std::vector<TTigerLayerData> IowaCounties() {
    std::vector<TTigerLayerData> counties;
    for (int code = 1; code <= 197; code += 2) {
        char fips[4];
        std::snprintf(fips, sizeof fips, "%03d", code);
        counties.push_back({"19", "Iowa", fips, fips});
    }
    return counties;
}

struct TState {
    TMapCanvas* Canvas = nullptr;
    std::unique_ptr<TBrlMapWinGIS> Engine;
    std::vector<TTigerLayerData> Counties = IowaCounties();
    // The cached sets the engine drew, with their kinds and colours.
    struct TDrawn {
        std::filesystem::path File;
        int Type = 0;
        TMapColor Fill = 0, Line = 0, Point = 0;
    };
    std::vector<TDrawn> Drawn;
};

TState* current = nullptr;

TState& State() { return *current; }

void DrawThroughEngine(TState& state) {
    state.Canvas->LockWindow(true);
    state.Canvas->RemoveAllLayers();
    (void)state.Engine->ProcessLayers(state.Counties, static_cast<int>(state.Counties.size()) - 1, ModeShowShape);
    state.Canvas->ZoomToMaxExtents();
    state.Canvas->LockWindow(false);
    benchmark::DoNotOptimize(state.Canvas->Redraw().constBits());
}

void BM_EngineDrawsIowa(benchmark::State& run) {
    TState& state = State();
    for (auto _ : run) DrawThroughEngine(state);
    run.counters["layers"] = state.Canvas->NumLayers();
}

void BM_CanvasDrawsTheCachedSets(benchmark::State& run) {
    TState& state = State();
    for (auto _ : run) {
        TMapCanvas& canvas = *state.Canvas;
        canvas.LockWindow(true);
        canvas.RemoveAllLayers();
        for (const auto& drawn : state.Drawn) {
            const int handle = canvas.AddLayer(drawn.File, true);
            if (drawn.Type % 10 == ShapeTypePolygon) {
                canvas.SetShapeLayerFillColor(handle, drawn.Fill);
                canvas.SetShapeLayerLineColor(handle, drawn.Line);
            } else if (drawn.Type % 10 == ShapeTypeArc) {
                canvas.SetShapeLayerLineColor(handle, drawn.Line);
            } else {
                canvas.SetShapeLayerPointColor(handle, drawn.Point);
            }
        }
        canvas.ZoomToMaxExtents();
        canvas.LockWindow(false);
        benchmark::DoNotOptimize(canvas.Redraw().constBits());
    }
    run.counters["layers"] = state.Canvas->NumLayers();
}

BENCHMARK(BM_CanvasDrawsTheCachedSets)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineDrawsIowa)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    PrepareFirebirdEnvironment();
    const TFirebirdShutdownGuard firebirdShutdown;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const char* programDir = std::getenv("ORVEX_SAMPLE_DIR");
    if (!programDir) {
        std::cerr << "Set ORVEX_SAMPLE_DIR to a program directory made by scripts/sample-data.sh\n";
        return 2;
    }
    try {
        LoadProgramState("bench_StateDrawBench", {.ProgramDir = programDir});
        const char* layers = std::getenv("ORVEX_BENCH_LAYERS");
        ShowOnlyLayers(layers ? layers : "CTYCU,LKF,LPT");
        TState state;
        auto canvas = std::make_unique<TMapCanvas>();
        canvas->resize(1920, 1080);
        state.Canvas = canvas.get();
        state.Engine = std::make_unique<TBrlMapWinGIS>(std::move(canvas), ToolDatabaseLogin());
        current = &state;
        // Fills the scratch cache, and tells which sets the engine draws.
        DrawThroughEngine(state);
        for (int i = 0; i < state.Canvas->NumLayers(); ++i) {
            const int handle = state.Canvas->LayerHandle(i);
            state.Drawn.push_back({state.Canvas->LayerFileName(handle), state.Canvas->LayerShapeType(handle),
                                   state.Canvas->ShapeLayerFillColor(handle), state.Canvas->ShapeLayerLineColor(handle),
                                   state.Canvas->ShapeLayerPointColor(handle)});
        }
        std::cerr << "drawing " << state.Drawn.size() << " layers of " << state.Counties.size() << " counties\n";
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        current = nullptr;
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "bench_StateDrawBench: " << error.what() << "\n";
        return 2;
    }
}
