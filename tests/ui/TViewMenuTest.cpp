// The View menu's map overlays: on by default, applied to the map canvas,
// and remembered across runs.
#include <gtest/gtest.h>

#include "TUiFixture.h"
#include "app/LayerCatalogue.h"
#include "app/ViewerSettings.h"
#include "map/canvas/TMapCanvas.h"

namespace Orvex {
namespace {

using Orvex::Test::CanvasOf;
using Orvex::Test::TFormHarness;
using Orvex::Test::TScopedConfigHome;
using Orvex::Test::TTempDir;
using Orvex::Test::TUiProgramDir;

TEST(TViewMenuTest, ScaleBarAndLegendAreOnByDefaultAndTheUsersChoiceOutlivesTheWindow) {
    TUiProgramDir program;
    TTempDir config;
    {
        TFormHarness h(program.Path(), {.RecordingMap = false, .ConfigHome = config.Path()});
        ASSERT_TRUE(h.Form->ScaleBar1 && h.Form->Legend1);
        EXPECT_TRUE(h.Form->ScaleBar1->isChecked());
        EXPECT_TRUE(h.Form->Legend1->isChecked());
        EXPECT_TRUE(CanvasOf(h).Overlays().ScaleBarShown());
        EXPECT_TRUE(CanvasOf(h).Overlays().LegendShown());

        h.Form->Legend1->trigger();
        EXPECT_FALSE(CanvasOf(h).Overlays().LegendShown());
        EXPECT_TRUE(CanvasOf(h).Overlays().ScaleBarShown());
        h.Form->close();
    }
    {
        // Written when chosen, not only at a clean close.
        TScopedConfigHome scoped(config.Path());
        EXPECT_EQ(ReadViewerInteger("ShowLegend"), 0);
    }
    {
        TFormHarness h(program.Path(), {.RecordingMap = false, .ConfigHome = config.Path()});
        EXPECT_FALSE(h.Form->Legend1->isChecked());
        EXPECT_FALSE(CanvasOf(h).Overlays().LegendShown());
        EXPECT_TRUE(CanvasOf(h).Overlays().ScaleBarShown());
        h.Form->ScaleBar1->trigger();
        h.Form->Legend1->trigger();
        h.Form->close();
    }
    TFormHarness h(program.Path(), {.RecordingMap = false, .ConfigHome = config.Path()});
    EXPECT_FALSE(h.Form->ScaleBar1->isChecked());
    EXPECT_TRUE(h.Form->Legend1->isChecked());
    EXPECT_FALSE(CanvasOf(h).Overlays().ScaleBarShown());
    EXPECT_TRUE(CanvasOf(h).Overlays().LegendShown());
}

TEST(TViewMenuTest, TheLegendNamesTheDrawnLayerOnceForSeveralCounties) {
    TUiProgramDir program;
    TFormHarness h(program.Path(), {.RecordingMap = false});
    TMapCanvas& canvas = CanvasOf(h);
    h.ClickTick(h.Node("New Mexico/Bernalillo"));
    h.ClickTick(
        h.Node("New Mexico/Do\xC3\xB1"
               "a Ana"));
    ASSERT_EQ(canvas.NumLayers(), 2);
    h.Form->ZoomExtentsTB->trigger();
    canvas.Redraw();
    ASSERT_EQ(canvas.Overlays().LegendRows().size(), 1u);
    EXPECT_EQ(canvas.Overlays().LegendRows()[0].Caption, LayerAbrevToLongName("CTYCU"));
    EXPECT_FALSE(LayerAbrevToLongName("CTYCU").empty());
}

}  // namespace
}  // namespace Orvex
