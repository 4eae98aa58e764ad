// Interaction on the large synthetic county at 1920 x 1080, full extent:
//   IdentifyPolygon          the engine's IdentifyAt at a point of the block
//                            layer (BLKCU, 102,400 polygons): search, highlight,
//                            attributes read from the .dbf (target: < 2 ms);
//   IdentifyPolygonAndRedraw the same followed by the redraw that shows the highlight;
//   PanStep                  one mouse move of a pan drag with blocks and roads
//                            shown: the event and the paint that moves the
//                            last image (target: < 16 ms), drawn sharp;
//   PanStepAntialiased       the same with smooth drawing;
//   LoadLayer/<abrev>        reading a layer into the canvas's arrays and
//                            index; counter memory_per_shp_byte is the heap it
//                            keeps over the size of its .shp (target: <= 1.5).

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWindow>

#include "bench/MapBenchSupport.h"
#include "map/TBrlMapWinGIS.h"

namespace {

using namespace Orvex;
using namespace Orvex::Bench;

struct TIdentifyScene {
    TIdentifyScene() {
        auto owned = std::make_unique<TMapCanvas>();
        canvas = owned.get();
        canvas->resize(ImageWidth, ImageHeight);
        canvas->AddLayer(LargeCountyDir() / "BLKCU.shp", true);
        canvas->ZoomToMaxExtents();
        engine = std::make_unique<TBrlMapWinGIS>(std::move(owned), TDatabaseLogin{"ORVEXBENCH", "unused"});
    }
    TMapCanvas* canvas = nullptr;
    std::unique_ptr<TBrlMapWinGIS> engine;
};

TIdentifyScene& IdentifyScene() {
    static TIdentifyScene scene;
    return scene;
}

void IdentifyPolygon(benchmark::State& state) {
    TIdentifyScene& scene = IdentifyScene();
    int found = 0, pick = 0;
    for (auto _ : state) {
        // Two points a block apart, so that every pick moves the highlight.
        const int x = 960 + (pick++ % 2) * 7;
        found += scene.engine->IdentifyAt(x, 540, 0x0000FFFF, 0x00FF00FF) == IdentifyFound;
    }
    if (found != pick) state.SkipWithError("the identify found nothing");
}

void IdentifyPolygonAndRedraw(benchmark::State& state) {
    TIdentifyScene& scene = IdentifyScene();
    int pick = 0;
    for (auto _ : state) {
        const int x = 960 + (pick++ % 2) * 7;
        benchmark::DoNotOptimize(scene.engine->IdentifyAt(x, 540, 0x0000FFFF, 0x00FF00FF));
        benchmark::DoNotOptimize(scene.canvas->Redraw().constBits());
    }
}

void SendMouse(QWidget& widget, QEvent::Type type, QPointF position, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, position, widget.mapToGlobal(position), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &event);
}

// Counts the paint events a widget receives.
class TPaintCounter final : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++Paints;
        return false;
    }
    int Paints = 0;
};

void RunPanStep(benchmark::State& state, bool smooth) {
    TMapCanvas canvas;
    canvas.SetAntialiased(smooth);
    canvas.resize(ImageWidth, ImageHeight);
    canvas.AddLayer(LargeCountyDir() / "BLKCU.shp", true);
    const int roads = canvas.AddLayer(LargeCountyDir() / "LKA.shp", true);
    canvas.SetShapeLayerLineColor(roads, 0x00404080);
    canvas.ZoomToMaxExtents();
    canvas.SetCursorMode(TCursorMode::Pan);
    canvas.show();
    for (int i = 0; i < 100 && !(canvas.windowHandle() && canvas.windowHandle()->isExposed()); ++i)
        QCoreApplication::processEvents();
    canvas.repaint();
    const int renders = canvas.RenderCount();
    TPaintCounter counter;
    canvas.installEventFilter(&counter);
    QPointF position(960, 540);
    SendMouse(canvas, QEvent::MouseButtonPress, position, Qt::LeftButton, Qt::LeftButton);
    int step = 0;
    for (auto _ : state) {
        // Back and forth over 40 pixels, as a hand would.
        const int s = step++;
        position += QPointF((s / 20) % 2 ? -2 : 2, s % 2 ? -1 : 1);
        SendMouse(canvas, QEvent::MouseMove, position, Qt::NoButton, Qt::LeftButton);
        canvas.repaint();
    }
    if (canvas.RenderCount() != renders) state.SkipWithError("a pan step redrew the layers");
    if (counter.Paints < state.iterations()) state.SkipWithError("the canvas was not painted at every step");
    SendMouse(canvas, QEvent::MouseButtonRelease, position, Qt::LeftButton, Qt::NoButton);
}

void PanStep(benchmark::State& state) { RunPanStep(state, false); }
void PanStepAntialiased(benchmark::State& state) { RunPanStep(state, true); }

void LoadLayer(benchmark::State& state, const char* abrev) {
    const auto file = LargeCountyDir() / (std::string(abrev) + ".shp");
    double ratio = 0;
    for (auto _ : state) {
        const std::size_t before = HeapInUse();
        auto layer = std::make_unique<TShapeLayer>(file);
        const std::size_t kept = HeapInUse() - before;
        ratio = static_cast<double>(kept) / static_cast<double>(std::filesystem::file_size(file));
        state.PauseTiming();
        layer.reset();
        state.ResumeTiming();
    }
    state.counters["memory_per_shp_byte"] = ratio;
    state.counters["shp_MB"] = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
}

BENCHMARK(IdentifyPolygon)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(IdentifyPolygonAndRedraw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PanStep)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PanStepAntialiased)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(LoadLayer, BLKCU, "BLKCU")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(LoadLayer, LKA, "LKA")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) { return RunMapBenchmarks(argc, argv); }
