// Map labels: the View menu's switch and the layer grid's per-layer choice
// relabel the map at once, without a new drawing, and are remembered.
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QMenu>

#include "TUiFixture.h"
#include "app/ViewerSettings.h"
#include "map/canvas/TMapCanvas.h"

namespace Orvex {
namespace {

using Orvex::Test::CanvasOf;
using Orvex::Test::TFormHarness;
using Orvex::Test::TScopedConfigHome;
using Orvex::Test::TTempDir;
using Orvex::Test::TUiProgramDir;

// The names on the map now.
std::vector<int> LabelledShapes(TMapCanvas& canvas) {
    canvas.Redraw();
    std::vector<int> shapes;
    for (const TPlacedLabel& label : canvas.PlacedLabels()) shapes.push_back(label.Shape);
    return shapes;
}

// Opens a layer row's context menu as a right click does; while the menu's
// own event loop runs, choose (when given) picks from it, else it is closed.
// Returns the menu's actions' captions and check states ("Show Labels=1"),
// empty when no menu opened.
std::vector<std::string> RowMenu(const TFormHarness& h, const std::string& abrev, bool choose) {
    TLayerGridView& grid = *h.Form->SG;
    const int row = h.GridRow(abrev);
    grid.scrollTo(h.Form->SGModel->index(row, TLayerGridModel::NameColumn));
    QCoreApplication::processEvents();
    const QPoint at = grid.CellRect(row, TLayerGridModel::NameColumn).center();
    std::vector<std::string> seen;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        for (QAction* action : menu->actions())
            seen.push_back(action->text().toStdString() + "=" + (action->isChecked() ? "1" : "0"));
        if (choose && !menu->actions().isEmpty()) {
            menu->setActiveAction(menu->actions().front());
            QTest::keyClick(menu, Qt::Key_Return);
        } else {
            menu->close();
        }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid.viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(grid.viewport(), &event);
    QCoreApplication::processEvents();
    return seen;
}

TEST(TMapLabelsTest, CountiesAreLabelledByDefaultAndBothSwitchesRelabelAtOnceAndAreRemembered) {
    TUiProgramDir program;
    TTempDir config;
    {
        TFormHarness h(program.Path(), {.RecordingMap = false, .ConfigHome = config.Path()});
        TMapCanvas& canvas = CanvasOf(h);
        ASSERT_TRUE(h.Form->Labels1);
        EXPECT_TRUE(h.Form->Labels1->isChecked());
        h.ClickTick(h.Node("New Mexico/Bernalillo"));
        ASSERT_EQ(canvas.NumLayers(), 1);
        EXPECT_EQ(LabelledShapes(canvas), std::vector<int>{0}) << "the county layer is labelled by default";
        const int renders = canvas.RenderCount();

        h.Form->Labels1->trigger();
        EXPECT_TRUE(LabelledShapes(canvas).empty());
        h.Form->Labels1->trigger();
        EXPECT_EQ(LabelledShapes(canvas), std::vector<int>{0});
        EXPECT_EQ(canvas.RenderCount(), renders) << "labels change without drawing the layers again";

        // Lines have no labels to show: their rows have no menu.
        EXPECT_TRUE(RowMenu(h, "LKA", true).empty());
        EXPECT_EQ(RowMenu(h, "CTYCU", false), std::vector<std::string>{"Show Labels=1"});
        EXPECT_EQ(LabelledShapes(canvas), std::vector<int>{0}) << "a closed menu changes nothing";
        EXPECT_EQ(RowMenu(h, "CTYCU", true), std::vector<std::string>{"Show Labels=1"});
        EXPECT_TRUE(LabelledShapes(canvas).empty());
        EXPECT_EQ(RowMenu(h, "TRTCU", true), std::vector<std::string>{"Show Labels=0"});
        EXPECT_EQ(canvas.NumLayers(), 1);
        EXPECT_EQ(canvas.RenderCount(), renders);
        h.Form->Labels1->trigger();
        h.Form->close();
    }
    {
        // Written when chosen.
        TScopedConfigHome scoped(config.Path());
        EXPECT_EQ(ReadViewerString("LabelledLayers"), "CTY00,CTYEC,TRTCU")
            << "the other county layers keep their default";
        EXPECT_EQ(ReadViewerInteger("ShowLabels"), 0);
    }
    TFormHarness h(program.Path(), {.RecordingMap = false, .ConfigHome = config.Path()});
    TMapCanvas& canvas = CanvasOf(h);
    EXPECT_FALSE(h.Form->Labels1->isChecked());
    EXPECT_EQ(RowMenu(h, "CTYCU", false), std::vector<std::string>{"Show Labels=0"});
    // The window remembers the ticked county and draws it again.
    TFormHarness::Settle();
    ASSERT_EQ(canvas.NumLayers(), 1);
    EXPECT_TRUE(LabelledShapes(canvas).empty());
    // Asking for a layer's labels shows labels again.
    EXPECT_EQ(RowMenu(h, "CTYCU", true), std::vector<std::string>{"Show Labels=0"});
    EXPECT_TRUE(h.Form->Labels1->isChecked());
    EXPECT_EQ(LabelledShapes(canvas), std::vector<int>{0});
}

}  // namespace
}  // namespace Orvex
