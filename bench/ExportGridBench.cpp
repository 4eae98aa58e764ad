// The export page's share of a whole-state export: the status messages of
// 100 counties x 73 layers fed to the page without decoding anything, as the
// main window's handler passes them on (the layer announced before is
// written, the next one starts, the status bar moves, pending messages run
// and the grid repaints). The first 1,000 messages (baseline) and the last
// 1,000 are timed; equal times mean the work per message does not grow with
// the rows already filled.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QVBoxLayout>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/C_Global.h"
#include "app/LayerCatalogue.h"
#include "app/TSelectorTree.h"
#include "ui/TExportPage.h"
#include "ui/TStatusBar.h"
#include "ui/UiSupport.h"

namespace {

using namespace Orvex;

constexpr int StateCount = 2;
constexpr int CountiesPerState = 50;
constexpr int Window = 1000;

// One status message of the run.
struct TMessage {
    std::string StateName, StateFIPS, CountyName, CountyFIPS, Abrev;
};

// Every layer shown; two states of fifty ticked counties; the messages in run order.
struct TRun {
    TSelectorTree Tree;
    std::vector<TMessage> Messages;

    TRun() {
        FillLayerCatalogue();
        LastLayerIndex = 72;
        for (int i = 0; i <= LastLayerIndex; ++i) Layers[static_cast<std::size_t>(i)].Show = true;
        TSelectorNode& root = Tree.AddTopLevel();
        root.SetText(LabelTLC, "United States");
        for (int s = 0; s < StateCount; ++s) {
            TSelectorNode& state = root.AddChild();
            const std::string stateName = "State " + std::to_string(s + 1);
            const std::string stateFIPS = std::to_string(s + 10);
            state.SetTexts({stateName, "40", stateFIPS, "", "0"});
            for (int c = 0; c < CountiesPerState; ++c) {
                TSelectorNode& county = state.AddChild();
                const std::string countyFIPS = std::to_string(2 * c + 101);
                const std::string countyName = "County " + countyFIPS;
                county.SetTexts({countyName, "50", stateFIPS, countyFIPS, "0"});
                county.StateIndex = StateTicked;
                for (int l = 0; l <= LastLayerIndex; ++l)
                    Messages.push_back(
                        {stateName, stateFIPS, countyName, countyFIPS, Layers[static_cast<std::size_t>(l)].Abrev});
            }
        }
    }
};

// Feeds messages [0, end) to a fresh page and returns the time spent on [begin, end).
std::chrono::duration<double> FeedMessages(const TRun& run, int begin, int end) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* page = new TExportPage(&window);
    auto* bar = new TStatusBar(&window);
    layout->addWidget(page, 1);
    layout->addWidget(bar);
    window.resize(1600, 900);
    window.show();
    page->DrawExportGrid(run.Tree);
    page->ResetProgress();
    LetPendingMessagesRun();

    using TClock = std::chrono::steady_clock;
    TClock::time_point start = TClock::now();
    const int total = static_cast<int>(run.Messages.size());
    for (int i = 0; i < end; ++i) {
        if (i == begin) start = TClock::now();
        const TMessage& m = run.Messages[static_cast<std::size_t>(i)];
        page->FinishLayer();
        bar->SetProgress(ProgressPercent(i, total));
        bar->SetMessage("Processing Layer " + FromUtf8(LayerAbrevToLongName(m.Abrev)) + " for " +
                        FromUtf8(m.CountyName) + " - " + FromUtf8(m.StateName));
        LetPendingMessagesRun();
        page->StartLayer(m.StateName, m.StateFIPS, m.CountyName, m.CountyFIPS, m.Abrev);
    }
    page->FinishLayer();
    return TClock::now() - start;
}

void Measure(benchmark::State& state, bool lastWindow) {
    static const TRun run;
    const int total = static_cast<int>(run.Messages.size());
    const int begin = lastWindow ? total - Window : 0;
    const int end = lastWindow ? total : Window;
    double seconds = 0;
    for (auto _ : state) {
        const double spent = FeedMessages(run, begin, end).count();
        state.SetIterationTime(spent);
        seconds += spent;
    }
    state.counters["ms_per_layer"] =
        benchmark::Counter(seconds * 1000.0 / Window / static_cast<double>(state.iterations()));
    state.SetItemsProcessed(state.iterations() * Window);
}

// The first 1,000 status messages of the run: a nearly empty "File Name" column.
void BM_ExportGridBaseline_First1000(benchmark::State& state) { Measure(state, false); }
// The last 1,000 of the 7,300: 6,300 rows already show 100 and a name.
void BM_ExportGrid_Last1000(benchmark::State& state) { Measure(state, true); }

BENCHMARK(BM_ExportGridBaseline_First1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportGrid_Last1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

// The application lives for the whole run, and goes after every widget.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
