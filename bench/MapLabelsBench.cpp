// Map labels against the redraw they ride on, at 1920 x 1080: the large
// synthetic county's 102,400 blocks (labelled by BLOCKID) at the full
// extent, where every block is too small for its text, and zoomed in to a
// 48th of it (about 160 px a block); and New Mexico's 33 counties of the sample data, one
// layer each, at the full extent of the state. Each case times a full redraw
// without labels (the baseline) and with them (placement and text drawn into
// the label image), labels already read and interior points found; the
// "first" cases also read the names and find the interior points anew each
// time, as turning labels on does.

#include <vector>

#include "bench/MapDrawBench.h"

namespace {

using namespace Orvex;
using namespace Orvex::Bench;

// New Mexico's county layers of the sample's source tree (ORVEX_SAMPLE_SOURCE
// when set, else the build directory's sampledata/source).
struct TCountiesScene {
    TCountiesScene() {
        const char* given = std::getenv("ORVEX_SAMPLE_SOURCE");
        const std::filesystem::path state =
            std::filesystem::path(given ? given : ORVEX_BENCH_DATA_DIR "/../sampledata/source") / "NM";
        canvas.resize(ImageWidth, ImageHeight);
        for (const auto& county : std::filesystem::directory_iterator(state))
            if (std::filesystem::exists(county.path() / "CTYCU.shp"))
                handles.push_back(canvas.AddLayer(county.path() / "CTYCU.shp", true));
        if (handles.empty()) throw std::runtime_error("no county layers under " + state.string());
        canvas.ZoomToMaxExtents();
    }
    TMapCanvas canvas;
    std::vector<int> handles;
};

TCountiesScene& Counties() {
    static TCountiesScene scene;
    return scene;
}

// A redraw of every layer of handles, labelled by field (empty: no labels);
// fresh: the labels are turned off and on before each redraw.
void Run(benchmark::State& state, TMapCanvas& canvas, const std::vector<int>& handles, const std::string& field,
         bool fresh) {
    for (const int handle : handles) canvas.SetLayerLabelField(handle, field);
    canvas.Redraw();
    for (auto _ : state) {
        for (const int handle : handles) {
            if (fresh) {
                canvas.SetLayerLabelField(handle, "");
                canvas.SetLayerLabelField(handle, field);
            }
            canvas.SetShapeLayerLineColor(handle, 0x00804020);
        }
        benchmark::DoNotOptimize(canvas.Redraw().constBits());
    }
    state.counters["labels"] = static_cast<double>(canvas.PlacedLabels().size());
    for (const int handle : handles) canvas.SetLayerLabelField(handle, "");
}

void Blocks(benchmark::State& state, double zoom, const std::string& field, bool fresh = false) {
    TCanvasScene& scene = CanvasScene("BLKCU");
    ShowZoomed(scene, zoom);
    Run(state, scene.canvas, {scene.Handle}, field, fresh);
}

void BlocksBaseline(benchmark::State& state) { Blocks(state, 1, ""); }
void BlocksLabelled(benchmark::State& state) { Blocks(state, 1, "BLOCKID"); }
void BlocksLabelledFirst(benchmark::State& state) { Blocks(state, 1, "BLOCKID", true); }
void BlocksZoomedInBaseline(benchmark::State& state) { Blocks(state, 1.0 / 48, ""); }
void BlocksZoomedInLabelled(benchmark::State& state) { Blocks(state, 1.0 / 48, "BLOCKID"); }
void CountiesBaseline(benchmark::State& state) { Run(state, Counties().canvas, Counties().handles, "", false); }
void CountiesLabelled(benchmark::State& state) { Run(state, Counties().canvas, Counties().handles, "NAME", false); }
void CountiesLabelledFirst(benchmark::State& state) { Run(state, Counties().canvas, Counties().handles, "NAME", true); }

BENCHMARK(BlocksBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BlocksLabelled)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BlocksLabelledFirst)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BlocksZoomedInBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BlocksZoomedInLabelled)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CountiesBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CountiesLabelled)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CountiesLabelledFirst)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return RunMapBenchmarks(argc, argv); }
