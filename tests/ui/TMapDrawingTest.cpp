// The map drawing controls: the smooth drawing button on the toolbar and its
// box on the Options page kept in step, the fill opacity, both applied to the
// map canvas and remembered in the viewer key.
#include <gtest/gtest.h>

#include "TUiFixture.h"
#include "app/ViewerSettings.h"
#include "map/canvas/TMapCanvas.h"
#include "ui/TOptionsPage.h"

namespace Orvex {
namespace {

using Orvex::Test::CanvasOf;
using Orvex::Test::TFormHarness;
using Orvex::Test::TScopedConfigHome;
using Orvex::Test::TTempDir;
using Orvex::Test::TUiProgramDir;

TEST(TMapDrawingTest, TheButtonAndTheBoxStayInStepAndDriveTheCanvas) {
    TUiProgramDir program;
    // With RecordingMap off the harness uses a TMapCanvas, so CanvasOf can read the antialiasing
    // and fill opacity the canvas actually holds.
    TFormHarness h(program.Path(), {.RecordingMap = false});
    QAction* button = h.Form->SmoothTB;
    QCheckBox* box = h.Form->OptionTS->SmoothDrawingCB;
    ASSERT_TRUE(button && box);
    EXPECT_EQ(button->toolTip(), "Smooth Drawing");
    EXPECT_TRUE(button->isCheckable());
    EXPECT_TRUE(button->isChecked()) << "on by default";
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(CanvasOf(h).Antialiased());

    // Either control updates the other and the canvas, so one trigger and two clicks leave
    // smoothing off in all three places.
    button->trigger();
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(CanvasOf(h).Antialiased());
    box->click();
    EXPECT_TRUE(button->isChecked());
    EXPECT_TRUE(CanvasOf(h).Antialiased());
    box->click();
    EXPECT_FALSE(button->isChecked());
    EXPECT_FALSE(CanvasOf(h).Antialiased());

    QSpinBox* opacity = h.Form->OptionTS->FillOpacitySE;
    EXPECT_EQ(opacity->value(), 100);
    EXPECT_EQ(CanvasOf(h).FillOpacity(), 100);
    // The spin box drives the canvas directly, so 35 reads back unchanged.
    opacity->setValue(35);
    EXPECT_EQ(CanvasOf(h).FillOpacity(), 35);
    // 250 is past the box's maximum of 100, so the box holds it at 100 instead of keeping it.
    opacity->setValue(250);
    EXPECT_EQ(opacity->value(), 100) << "a percentage";
}

TEST(TMapDrawingTest, TheChoicesAreWrittenWhenMadeAndReadAtTheNextStart) {
    TUiProgramDir program;
    TTempDir config;
    {
        // Every harness here shares one ConfigHome, so each later start reads what the earlier
        // blocks stored.
        TFormHarness h(program.Path(), {.RecordingMap = false, .ConfigHome = config.Path()});
        h.Form->OptionTS->SmoothDrawingCB->click();
        h.Form->OptionTS->FillOpacitySE->setValue(60);
        {
            // Written at once, not only at a clean close.
            TScopedConfigHome scoped(config.Path());
            // Unticking the box is stored as 0, and the opacity is stored as the 60 entered.
            EXPECT_EQ(ReadViewerInteger("Antialiasing"), 0);
            EXPECT_EQ(ReadViewerInteger("FillOpacity"), 60);
        }
        h.Form->close();
    }
    {
        TFormHarness h(program.Path(), {.RecordingMap = false, .ConfigHome = config.Path()});
        EXPECT_FALSE(h.Form->SmoothTB->isChecked());
        EXPECT_FALSE(h.Form->OptionTS->SmoothDrawingCB->isChecked());
        EXPECT_FALSE(CanvasOf(h).Antialiased());
        EXPECT_EQ(h.Form->OptionTS->FillOpacitySE->value(), 60);
        EXPECT_EQ(CanvasOf(h).FillOpacity(), 60);
        // Triggering the button turns smoothing back on, so the third start shows it on and the
        // key holds 1.
        h.Form->SmoothTB->trigger();
        h.Form->close();
    }
    TFormHarness h(program.Path(), {.RecordingMap = false, .ConfigHome = config.Path()});
    EXPECT_TRUE(h.Form->SmoothTB->isChecked());
    EXPECT_TRUE(CanvasOf(h).Antialiased());
    TScopedConfigHome scoped(config.Path());
    EXPECT_EQ(ReadViewerInteger("Antialiasing"), 1);
}

TEST(TMapDrawingTest, AStoredValueOutOfRangeIsHeldToIt) {
    TUiProgramDir program;
    TTempDir config;
    {
        TScopedConfigHome scoped(config.Path());
        // Both values fall outside what the controls accept: the opacity of -40 is raised to 0,
        // and an Antialiasing of 7 counts as on.
        WriteViewerInteger("FillOpacity", -40);
        WriteViewerInteger("Antialiasing", 7);
    }
    TFormHarness h(program.Path(), {.RecordingMap = false, .ConfigHome = config.Path()});
    EXPECT_EQ(h.Form->OptionTS->FillOpacitySE->value(), 0);
    EXPECT_EQ(CanvasOf(h).FillOpacity(), 0);
    EXPECT_TRUE(CanvasOf(h).Antialiased()) << "any value but 0 is on";
}

}  // namespace
}  // namespace Orvex
