// What the main window shows while the engine runs and when the user
// points at or picks on the map, and how commands that arrive during a run
// are kept for its end.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>
#include <cmath>

#include "TUiFixture.h"
#include "map/canvas/TMapCanvas.h"

namespace Orvex {
namespace {

using Orvex::Test::TFormHarness;
using Orvex::Test::TUiProgramDir;
namespace fs = std::filesystem;

// Runs action once, at the first moment a run of the engine lets messages through.
class TDuringRun {
public:
    // The timer, with an interval of 0, fires on each pass of the event loop but ignores passes
    // before RunActive turns true. The action therefore runs inside the engine's run, at its first
    // point that processes events, and the timer then stops so the action runs just once. The done
    // flag lets a test check that the run did let events through.
    TDuringRun(TMainForm& form, std::function<void()> action) : action(std::move(action)) {
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [this, &form] {
            if (!form.RunActive()) return;
            timer.stop();
            done = true;
            this->action();
        });
        timer.start();
    }
    bool done = false;

private:
    QTimer timer;
    std::function<void()> action;
};

// Records the status panels each time a run lets messages through.
class TStatusProbe {
public:
    // Each pass of the event loop during a run samples the progress and message panels. A sample
    // is appended only when it differs from the last one, so Seen lists the distinct states in
    // order, without repeats.
    explicit TStatusProbe(TMainForm& form) {
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [this, &form] {
            if (!form.RunActive()) return;
            const std::pair<int, std::string> now{form.SB->Progress(), form.SB->Message().toStdString()};
            if (Seen.empty() || Seen.back() != now) Seen.push_back(now);
        });
        timer.start();
    }
    std::vector<std::pair<int, std::string>> Seen;

private:
    QTimer timer;
};

TEST(TMapFeedbackTest, ADrawingShowsProgressAndTheLayerBeingLoadedThenClearsThePanels) {
    TUiProgramDir program;
    TFormHarness h(program.Path());
    // With the LKA and LPT layers shown from Options, one county draws three layers.
    h.ShowPage(TMainForm::OptionsPage);
    h.ClickShow("LKA");
    h.ClickShow("LPT");
    h.ShowPage(TMainForm::MapsPage);

    TStatusProbe probe(*h.Form);
    h.ClickTick(h.Node("Delaware/Kent"));
    // Progress is the share of layers finished before each layer starts: 0 of 3 gives 0, 1 of 3
    // gives 33 and 2 of 3 gives 67. The texts are compared exactly, double spaces included.
    const std::vector<std::pair<int, std::string>> expected = {
        {0, "Processing Counties 2006  Layer for Kent - Delaware"},
        {33, "Processing Roads  Layer for Kent - Delaware"},
        {67, "Processing Landmark - Points  Layer for Kent - Delaware"}};
    EXPECT_EQ(probe.Seen, expected);
    // After the run both panels are cleared and all three layers are on the map.
    EXPECT_EQ(h.Form->SB->Progress(), 0);
    EXPECT_EQ(h.Form->SB->Message(), "");
    EXPECT_EQ(h.Map->Layers.size(), 3U);
}

TEST(TMapFeedbackTest, StatusMessagesDependOnThePageAndEscapeDataTexts) {
    TUiProgramDir program;
    TFormHarness h(program.Path());
    h.ClickTick(h.Node("Delaware/Kent"));  // a run of one layer: LayerCount and TotalSteps are 1
    TBrlMapWinGIS& engine = *h.Form->Engine();
    TStatusBar& bar = *h.Form->SB;

    // On the Options page a status message leaves both panels as they were.
    h.ShowPage(TMainForm::OptionsPage);
    bar.SetMessage("kept");
    h.Form->BrlMapOnMapStatusMessage(engine, "Delaware", "10", "Kent", "001", "LKA");
    EXPECT_EQ(bar.Message(), "kept");
    EXPECT_EQ(bar.Progress(), 0);

    // On the Export page the county text is HTML-escaped (&, < and >), and one step of a one-step
    // run shows progress 100.
    h.ShowPage(TMainForm::ExportPage);
    h.Form->BrlMapOnMapStatusMessage(engine, "Delaware", "10", "Kent & <Co>", "001", "LKA");
    EXPECT_EQ(bar.Message(), "Processing Layer Roads for Kent &amp; &lt;Co&gt; - Delaware");
    EXPECT_EQ(bar.Progress(), 100);

    // An abbreviation the catalogue lacks gives an empty long name.
    h.ShowPage(TMainForm::MapsPage);
    h.Form->BrlMapOnMapStatusMessage(engine, "Delaware", "10", "Kent", "001", "NOPE");
    EXPECT_EQ(bar.Message(), "Processing   Layer for Kent - Delaware");
}

TEST(TMapFeedbackTest, PointerReadoutShowsLatitudeFirstWithThreeDecimals) {
    TUiProgramDir program;
    TFormHarness h(program.Path());
    // Transform replaces the pixel-to-map conversion, so any pointer position maps to longitude
    // -122.5, latitude 38.25.
    h.Map->Transform = [](double, double) { return TMapPoint{-122.5, 38.25}; };
    // Through the map control's event, as InitializeGIS wired it.
    h.Map->OnMouseMove(0, 0, 10, 20);
    // Latitude is shown first although the point keeps longitude in X, with three decimals and a
    // degree sign.
    EXPECT_EQ(h.Form->SB->PointerText(), QString::fromUtf8(" Lat. 38.250\xC2\xB0 / Lon. -122.500\xC2\xB0"));
}

// A view panned past a pole shows pixels beyond the globe: the readout is
// empty there rather than naming a latitude that does not exist.
TEST(TMapFeedbackTest, PointerReadoutIsEmptyOffTheGlobe) {
    TUiProgramDir program;
    TFormHarness h(program.Path());
    // Exactly +90 and -90 are still shown. 90.0005 would print as 90.000 at three decimals but is
    // still empty, so the bound is checked on the value and not on the printed text. A NaN in
    // either coordinate is also empty.
    const struct {
        TMapPoint Point;
        const char* Text;
    } cases[] = {
        {{-100, 90}, " Lat. 90.000\xC2\xB0 / Lon. -100.000\xC2\xB0"},
        {{-100, -90}, " Lat. -90.000\xC2\xB0 / Lon. -100.000\xC2\xB0"},
        {{-100, 90.0005}, ""},
        {{-100, 123.4}, ""},
        {{-100, -95}, ""},
        {{-100, std::nan("")}, ""},
        {{std::nan(""), 40}, ""},
    };
    for (const auto& c : cases) {
        // The panel is reset to "before" each time, so an empty result shows the move cleared it
        // rather than leaving it alone.
        h.Form->SB->SetPointerText("before");
        h.Map->Transform = [&](double, double) { return c.Point; };
        h.Map->OnMouseMove(0, 0, 10, 20);
        EXPECT_EQ(h.Form->SB->PointerText(), QString::fromUtf8(c.Text)) << c.Point.X << ", " << c.Point.Y;
    }
}

TEST(TMapFeedbackTest, EngineErrorsGoToTheMessagePanelRendered) {
    TUiProgramDir program;
    TFormHarness h(program.Path());
    TBrlMapWinGIS& engine = *h.Form->Engine();
    // Code 0 puts nothing in the message panel.
    engine.SetError(0, "No Error");
    EXPECT_EQ(h.Form->SB->Message(), "");
    // A nonzero code shows its text HTML-escaped inside bold blue markup, and the window title is
    // not changed.
    engine.SetError(7, "Map <broken>");
    EXPECT_EQ(h.Form->SB->Message(), "<B><FONT color=\"#0000FF\">Map &lt;broken&gt;</FONT></B>");
    EXPECT_EQ(h.Form->windowTitle(), "Orvex V1.0 - TIGER/Line 2006 First Edition");
}

TEST(TMapFeedbackTest, PickingFillsTheBrowserOrSaysThatNothingIsThere) {
    TUiProgramDir program;
    TFormHarness h(program.Path(), {.RecordingMap = false});
    // The canvas must be a child of the Maps page, because ProjToPixel and PixelToProj below
    // depend on its current view.
    auto* canvas = dynamic_cast<TMapCanvas*>(h.Form->Map());
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->parentWidget(), h.Form->MapsTS);
    h.ClickTick(
        h.Node("New Mexico/Do\xC3\xB1"
               "a Ana"));
    ASSERT_EQ(canvas->NumLayers(), 1);
    const auto pixel = [&](double x, double y) {
        const TMapPoint p = canvas->ProjToPixel({x, y});
        return QPoint(static_cast<int>(p.X), static_cast<int>(p.Y));
    };
    // The point (-106.7, 32.3) is expected inside the county, and pixel (2, 2) in the corner is
    // expected to hit no shape.
    const QPoint inside = pixel(-106.7, 32.3);
    const QPoint outside(2, 2);
    h.Form->SB->SetMessage("before");

    // Zoom mode: a click picks nothing.
    h.Form->ZoomInTB->trigger();
    h.Form->ZoomExtentsTB->trigger();
    QTest::mouseClick(canvas, Qt::LeftButton, {}, inside);
    EXPECT_EQ(h.Form->SB->Message(), "before");
    EXPECT_EQ(h.Browser->Cell(0, 1), "N/A");  // as the drawing left it

    // The zoom click changed the view, so the extents are restored and the pixel is computed again
    // before picking.
    h.Form->ZoomExtentsTB->trigger();
    h.Form->SelectTB->trigger();
    const QPoint target = pixel(-106.7, 32.3);
    QTest::mouseClick(canvas, Qt::LeftButton, {}, target);
    EXPECT_EQ(h.Form->SB->Message(), "");
    // The layer's heading, then the shape's fields.
    ASSERT_EQ(h.Browser->RowCount(), 4);
    EXPECT_TRUE(h.Browser->IsHeading(1));
    EXPECT_EQ(h.Browser->Cell(0, 1), QString::fromUtf8("Counties 2006 \u2014 Do\u00F1a Ana (35:013)"));
    EXPECT_EQ(h.Browser->Cell(0, 2), "NAME");
    EXPECT_EQ(h.Browser->Cell(1, 2), QString::fromUtf8("Do\xC3\xB1"
                                                       "a Ana"));
    EXPECT_EQ(h.Browser->Cell(1, 3), "013");
    // The first pick opens the browser the user has never closed.
    EXPECT_TRUE(h.Browser->isVisible());

    // A miss resets the browser to two rows with N/A. The message gives the clicked point as
    // latitude, then longitude, each with six decimals, in blue.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, outside);
    EXPECT_EQ(h.Browser->Cell(0, 1), "N/A");
    EXPECT_EQ(h.Browser->RowCount(), 2);
    const TMapPoint at = canvas->PixelToProj(outside.x(), outside.y());
    EXPECT_EQ(h.Form->SB->Message().toStdString(),
              QString("<FONT color=\"#0000FF\"> No shape found at Lat.%1 , Lon. %2</FONT>")
                  .arg(at.Y, 0, 'f', 6)
                  .arg(at.X, 0, 'f', 6)
                  .toStdString());
    // The pattern also fixes the signs: a positive latitude and a negative longitude for this
    // county.
    EXPECT_TRUE(QRegularExpression(R"(Lat\.\d+\.\d{6} , Lon\. -\d+\.\d{6}<)").match(h.Form->SB->Message()).hasMatch());
    // No message box was raised by either the pick or the miss.
    EXPECT_TRUE(h.Messages.empty());
}

TEST(TMapFeedbackTest, ABrowserTheUserClosedStaysClosedAtTheNextPick) {
    TUiProgramDir program;
    TFormHarness h(program.Path(), {.RecordingMap = false});
    auto* canvas = dynamic_cast<TMapCanvas*>(h.Form->Map());
    ASSERT_NE(canvas, nullptr);
    h.ClickTick(
        h.Node("New Mexico/Do\xC3\xB1"
               "a Ana"));
    h.Form->SelectTB->trigger();
    const TMapPoint p = canvas->ProjToPixel({-106.7, 32.3});
    const QPoint target(static_cast<int>(p.X), static_cast<int>(p.Y));
    QTest::mouseClick(canvas, Qt::LeftButton, {}, target);
    ASSERT_TRUE(h.Browser->isVisible());
    // The user's close is recorded, so later picks still fill the browser but do not show it.
    h.Browser->close();

    QTest::mouseClick(canvas, Qt::LeftButton, {}, target);
    EXPECT_FALSE(h.Browser->isVisible());
    EXPECT_EQ(h.Browser->RowCount(), 4) << "filled all the same";
    // Nor after a restart: the choice is kept in the viewer's settings.
    EXPECT_TRUE(TShapeBrowserForm::ClosedByUser());
    // Its button still shows it.
    h.Form->DBFBrowseTB->trigger();
    EXPECT_TRUE(h.Browser->isVisible());
}

TEST(TMapFeedbackTest, EveryToolbarButtonAndColourButtonHasATooltip) {
    TUiProgramDir program;
    TFormHarness h(program.Path());
    for (QAction* action : h.Form->ToolBar1->actions())
        if (!action->isSeparator()) EXPECT_FALSE(action->toolTip().isEmpty()) << action->objectName().toStdString();
    const int row = h.GridRow("CTYCU");
    ASSERT_GE(row, 0);
    const QString tip =
        h.Form->SGModel->data(h.Form->SGModel->index(row, TLayerGridModel::ButtonColumn), Qt::ToolTipRole).toString();
    // The colour button's tooltip names the layer's long name and ends with an ellipsis.
    EXPECT_EQ(tip, QString::fromUtf8("Choose the colour of Counties 2006\u2026"));
}

// Iowa's counties, numbered 1 to count, each with its county, road and landmark layers.
void WriteIowa(const fs::path& dir, int count) {
    // County c gets the three-digit FIPS code of c and sits 0.01 degrees east per step from -95 on
    // latitude 42; for example, county 7 is "007" at -94.93.
    std::vector<Orvex::Test::TTestCounty> counties;
    for (int c = 1; c <= count; ++c) {
        // Four bytes hold three digits and the terminator.
        char fips[4];
        std::snprintf(fips, sizeof fips, "%03d", c);
        counties.push_back({{"19", "IA", "Iowa", fips, "County " + std::to_string(c), {}}, -95 + c * 0.01, 42, true});
    }
    Orvex::Test::WriteProgramDir(dir, counties, {"IA"});
}

TEST(TMapFeedbackTest, AWholeStateOfNinetyNineCountiesIsDrawnWhole) {
    Orvex::Test::TTempDir dir;
    WriteIowa(dir.Path(), 99);
    TFormHarness h(dir.Path());
    h.ShowPage(TMainForm::OptionsPage);
    h.ClickShow("LKA");
    h.ClickShow("LPT");
    h.ShowPage(TMainForm::MapsPage);

    TStatusProbe probe(*h.Form);
    h.ClickTick(h.Node("Iowa"));
    // 99 counties with 3 layers each give 297 layers, all drawn, and no status message during the
    // run carries the limit warning.
    EXPECT_EQ(h.Map->Layers.size(), 297U);
    EXPECT_EQ(h.Form->Engine()->LayerCount(), 297);
    for (const auto& seen : probe.Seen) EXPECT_EQ(seen.second.find("Only The First"), std::string::npos) << seen.second;
    EXPECT_EQ(h.Form->SB->Message().toStdString(), "");
}

TEST(TMapFeedbackTest, PastTheDrawingLimitTheWarningStaysReadable) {
    // 43 counties with three drawable layers each: 129 layers, 126 drawn
    // under a limit of 126 (the real one is far above what tests can draw).
    Orvex::Test::TTempDir dir;
    WriteIowa(dir.Path(), 43);
    TFormHarness h(dir.Path());
    // Lowering the limit to 126 makes 43 counties with three layers each, 129 in all, exceed it by
    // three.
    h.Form->Engine()->SetDrawnLayerLimit(126);
    h.ShowPage(TMainForm::OptionsPage);
    h.ClickShow("LKA");
    h.ClickShow("LPT");
    h.ShowPage(TMainForm::MapsPage);

    TStatusProbe probe(*h.Form);
    h.ClickTick(h.Node("Iowa"));
    EXPECT_EQ(h.Map->Layers.size(), 126U);
    EXPECT_EQ(h.Form->Engine()->LayerCount(), 129);
    const std::string warning = "<FONT color=\"#FF0000\">Only The First 126 Layers Will Be Shown...</FONT>";
    ASSERT_FALSE(probe.Seen.empty());
    // Once the limit is passed, the warning prefixes each later status message, down to the last
    // step for county 43's landmarks.
    EXPECT_EQ(probe.Seen.back().second, warning + " Processing Landmark - Points  Layer for County 43 - Iowa");
    // After the run it is what the panel shows.
    EXPECT_EQ(h.Form->SB->Message().toStdString(), warning);
    EXPECT_EQ(h.Form->SB->Progress(), 0);
}

TEST(TRunTest, ChangesDuringARunTakeEffectAndAreDrawnOnceAfterIt) {
    TUiProgramDir program;
    TFormHarness h(program.Path());
    TDuringRun during(*h.Form, [&] {
        h.ClickTick(h.Node("Delaware/New Castle"));
        h.ClickTick(h.Node("Delaware/Sussex"));
        h.ClickShow("LKA");
        h.Form->SG->CheckAllSGBtn->click();
        h.Form->SumLevExpandBtn->click();
        // The ticks show at once, but the running drawing keeps its county list.
        EXPECT_EQ(h.Node("Delaware/Sussex").StateIndex, 1);
        EXPECT_EQ(TFormHarness::Selection(), (std::vector<std::string>{"Delaware/Kent"}));
    });
    h.ClickTick(h.Node("Delaware/Kent"));
    ASSERT_TRUE(during.done);
    // The running drawing cleared the map once. The first Settle makes one more drawing of all
    // three counties, and the second Settle shows the five changes made during the run led to no
    // further drawing.
    EXPECT_EQ(h.Map->Count("remove all"), 1);

    TFormHarness::Settle();
    EXPECT_EQ(h.Map->Count("remove all"), 2);
    EXPECT_EQ(TFormHarness::Selection(),
              (std::vector<std::string>{"Delaware/Kent", "Delaware/New Castle", "Delaware/Sussex"}));
    EXPECT_FALSE(RedrawPending);
    EXPECT_TRUE(h.Messages.empty());
    TFormHarness::Settle();
    EXPECT_EQ(h.Map->Count("remove all"), 2);
}

TEST(TRunTest, AnExportCommandDuringADrawingRunsAfterIt) {
    TUiProgramDir program;
    TFormHarness h(program.Path());
    TDuringRun during(*h.Form, [&] {
        h.ShowPage(TMainForm::ExportPage);
        h.Form->ExportLayersTB->trigger();
        // The export is held until the drawing ends, so nothing is written while the run lasts.
        EXPECT_FALSE(fs::exists(program.Path() / "ShapeExport" / "Delaware"));
    });
    h.ClickTick(h.Node("Delaware/Kent"));
    ASSERT_TRUE(during.done);
    TFormHarness::Settle();
    EXPECT_TRUE(
        fs::exists(program.Path() / "ShapeExport" / "Delaware" / "Kent" / "TIGER00FE_DE_Kent_Counties 2006.shp"));
    EXPECT_TRUE(h.Messages.empty());
    // Once the export has run, the Stop button is hidden again.
    EXPECT_FALSE(h.Form->StopTB->isVisible());
}

TEST(TRunTest, StopEndsADrawingAndAnExport) {
    TUiProgramDir program;
    TFormHarness h(program.Path());
    {
        TDuringRun during(*h.Form, [&] { h.Form->StopTB->trigger(); });
        h.ClickTick(h.Node("Delaware/Kent"));
        ASSERT_TRUE(during.done);
    }
    // Stopped at its first layer: nothing drawn, the map still unlocked.
    EXPECT_TRUE(h.Map->Layers.empty());
    EXPECT_EQ(h.Map->LockDepth, 0);
    EXPECT_FALSE(StopRequested);

    h.ShowPage(TMainForm::ExportPage);
    {
        TDuringRun during(*h.Form, [&] { h.Form->StopTB->trigger(); });
        h.Form->ExportLayersTB->trigger();
        ASSERT_TRUE(during.done);
    }
    // A stopped export raises "Cancelled by User", writes nothing, and reports how many counties
    // were done.
    EXPECT_EQ(h.Messages, (std::vector<std::string>{"Cancelled by User"}));
    EXPECT_FALSE(fs::exists(program.Path() / "ShapeExport" / "Delaware"));
    EXPECT_FALSE(h.Form->StopTB->isVisible());
    EXPECT_EQ(h.Form->SB->Progress(), 0);
    EXPECT_EQ(h.Form->SB->Message(), "Stopped: 0 of 1 counties exported");
}

TEST(TRunTest, EscapeStopsARunAsStopDoesAndDoesNothingWhenIdle) {
    TUiProgramDir program;
    TFormHarness h(program.Path());
    // The window must be active for the Escape key to reach the focused tree.
    h.Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(h.Form.get()));
    h.Form->SumLevTL->setFocus();
    {
        TDuringRun during(*h.Form, [&] { QTest::keyClick(h.Form->SumLevTL, Qt::Key_Escape); });
        h.ClickTick(h.Node("Delaware/Kent"));
        ASSERT_TRUE(during.done);
    }
    EXPECT_TRUE(h.Map->Layers.empty());
    EXPECT_EQ(h.Form->SB->Message(), "Stopped: 0 of 1 counties drawn");
    EXPECT_FALSE(StopRequested);

    // Idle: Esc leaves the next run alone.
    QTest::keyClick(h.Form->SumLevTL, Qt::Key_Escape);
    EXPECT_FALSE(StopRequested);
    h.ClickTick(h.Node("Delaware/Sussex"));
    EXPECT_FALSE(h.Map->Layers.empty());
    EXPECT_EQ(h.Form->SB->Message(), "");
}

TEST(TRunTest, ClosingDuringARunStopsItAndClosesWhenItHasEnded) {
    TUiProgramDir program;
    TFormHarness h(program.Path());
    QSignalSpy closed(h.Form.get(), &TMainForm::Closed);
    // Closing during a run is refused, and Closed is emitted only after the run ends during the
    // Settle. By then the engine is released and Scratch is empty.
    TDuringRun during(*h.Form, [&] { EXPECT_FALSE(h.Form->close()); });
    h.ClickTick(h.Node("Delaware/Kent"));
    ASSERT_TRUE(during.done);
    EXPECT_EQ(closed.count(), 0);
    TFormHarness::Settle();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(h.Form->Engine(), nullptr);
    EXPECT_TRUE(fs::is_empty(program.Path() / "Scratch"));
}

TEST(TRunTest, AFailedDrawingIsReportedAndLeavesTheMapUnlocked) {
    TUiProgramDir program;
    TFormHarness h(program.Path());
    // Removing the state's FDB file makes the drawing fail. The one message names the file, unlock
    // is still the map's last call, and the status reports 0 of 1 counties drawn.
    fs::remove(program.Path() / "Data" / "DE_06FE.FDB");
    h.Form->SB->SetMessage("old");
    h.ClickTick(h.Node("Delaware/Kent"));
    ASSERT_EQ(h.Messages.size(), 1U);
    EXPECT_NE(h.Messages[0].find("DE_06FE.FDB"), std::string::npos) << h.Messages[0];
    EXPECT_EQ(h.Map->LockDepth, 0);
    EXPECT_EQ(h.Map->Calls.back(), "unlock");
    EXPECT_FALSE(RedrawPending);
    EXPECT_EQ(h.Form->SB->Progress(), 0);
    EXPECT_EQ(h.Form->SB->Message(), "Failed: 0 of 1 counties drawn");
    EXPECT_FALSE(h.Form->RunActive());
}

}  // namespace
}  // namespace Orvex
