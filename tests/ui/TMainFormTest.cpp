/*
 * Drives the main window through TFormHarness on a temporary program directory and checks what it
 * leaves behind: start-up with databases, without them, and without the tree file; erasing the
 * scratch directory and saving settings at close; toolbar and tab changes per page; and the colour
 * dialog shared by every colour button. The harness records message boxes, colour-dialog openings
 * with their answers, opened addresses and map calls, so each test clicks the form and then reads
 * those records. Each test builds its own program directory and harness, and a test that sets a
 * global flag resets it before it ends.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTabBar>
#include <fstream>
#include <sstream>

#include "TUiFixture.h"
#include "app/Settings.h"
#include "app/TSettingsKey.h"
#include "ui/TExportPage.h"
#include "ui/TMainForm.h"
#include "ui/TOptionsPage.h"
#include "ui/TSplashForm.h"

namespace Orvex {
namespace {

using Orvex::Test::TFormHarness;
using Orvex::Test::TUiProgramDir;
namespace fs = std::filesystem;

// Reads each direct child's LabelTLC text in child order and converts it from Cp1252 to UTF-8, so
// it can be compared with plain string literals.
std::vector<std::string> ChildLabels(const TSelectorNode& node) {
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < node.ChildCount(); ++i) labels.push_back(Cp1252ToUtf8(node.Child(i).Text(LabelTLC)));
    return labels;
}

TEST(TMainFormStartTest, StartsWithThePrunedTreeTheGridTheEngineAndTheHelpPage) {
    TUiProgramDir program;
    TSplashForm splash;
    // A first start (fresh settings) from a working directory that is not the
    // program's: the relative data directory stored then still finds the databases.
    TFormHarness h(program.Path(), {.Splash = &splash});
    TMainForm& form = *h.Form;

    // A start that finds both databases and the tree file raises no message box at all.
    EXPECT_TRUE(h.Messages.empty());
    EXPECT_TRUE(form.StartedCompletely());
    EXPECT_EQ(form.windowTitle(), "Orvex V1.0 - TIGER/Line 2006 First Edition");
    EXPECT_EQ(StateDatabases, (std::vector<std::string>{"DE_06FE.FDB", "NM_06FE.FDB"}));
    // ProgramDir keeps a trailing slash, so paths can be built on it by plain concatenation.
    EXPECT_EQ(ProgramDir, program.Path().string() + "/");

    // California has no database: gone. States keep tree order; the last
    // splash line is the first kept state's.
    TSelectorNode& root = h.Root();
    EXPECT_EQ(Cp1252ToUtf8(root.Text(LabelTLC)), "United States");
    EXPECT_EQ(ChildLabels(root), (std::vector<std::string>{"Delaware", "New Mexico"}));
    // States are loaded in tree order and each load sets the splash line, so the line left showing
    // names the first state that was kept.
    EXPECT_EQ(splash.StatusLine(), "Loading data for Delaware");

    // Ticks and images reset, the root flagged and open one level.
    EXPECT_EQ(root.StateIndex, 3);
    // Counts every node below the root; the root itself is skipped because its StateIndex is
    // checked as 3 above, not 0.
    int nodes = 0;
    h.Form->SumLevModel->Tree().Walk([&](const TSelectorNode& node) {
        if (&node == &root) return;
        ++nodes;
        EXPECT_EQ(node.StateIndex, 0);
        EXPECT_EQ(node.ImageIndex, 0);
        EXPECT_EQ(node.SelectedIndex, 1);
    });
    // Two state nodes plus five nodes below them; California's branch would add more if it had not
    // been pruned.
    EXPECT_EQ(nodes, 2 + 5);
    EXPECT_TRUE(form.SumLevTL->isExpanded(form.SumLevModel->IndexOf(root)));
    EXPECT_FALSE(form.SumLevTL->isExpanded(form.SumLevModel->IndexOf(h.Node("Delaware"))));

    // The model holds 83 rows, and the header row makes the 84 the grid shows.
    EXPECT_EQ(form.SGModel->RowCount() + 1, 84);
    ASSERT_NE(form.Engine(), nullptr);
    EXPECT_EQ(form.Map(), h.Map);
    EXPECT_FALSE(RedrawPending);
    EXPECT_EQ(form.CensusPageControl->currentIndex(), TMainForm::MapsPage);
    EXPECT_EQ(form.WS->source(), QUrl(HelpPageAddress));
    EXPECT_TRUE(form.WS->toPlainText().contains("Exporting shapefiles"));
}

// Without databases exactly one message names the full Data path, yet the start still counts as
// complete, with an engine and an empty root that is still flagged with state 3.
TEST(TMainFormStartTest, WithoutDatabasesSaysSoOnceAndRunsWithAnEmptySelector) {
    TUiProgramDir program(false);
    TFormHarness h(program.Path());
    EXPECT_EQ(h.Messages, (std::vector<std::string>{"No Database found in " + (program.Path() / "Data").string()}));
    EXPECT_TRUE(h.Form->StartedCompletely());
    EXPECT_EQ(h.Root().ChildCount(), 0U);
    EXPECT_EQ(h.Root().StateIndex, 3);
    EXPECT_NE(h.Form->Engine(), nullptr);
}

TEST(TMainFormStartTest, AMissingTreeFileStopsTheDataStepsAndNothingUsesWhatWasNotMade) {
    TUiProgramDir program;
    fs::remove(program.Path() / "Orvex.sct");
    TFormHarness h(program.Path());
    TMainForm& form = *h.Form;

    // Without its tree file the folder is no data set: one box says where to find one.
    ASSERT_EQ(h.Messages.size(), 1U);
    // The one message must name the missing tree file, so that the user knows what the folder
    // lacks.
    EXPECT_NE(h.Messages[0].find("Orvex.sct"), std::string::npos);
    EXPECT_FALSE(form.StartedCompletely());
    EXPECT_EQ(form.Engine(), nullptr);

    // The window works without them: commands that would draw or export do nothing.
    form.ToolButtonClick(form.SG->CheckAllSGBtn);
    form.ToolButtonClick(form.SumLevClearBtn);
    h.ShowPage(TMainForm::ExportPage);
    form.ToolButtonClick(form.ExportLayersTB);
    form.ToolButtonClick(form.ZoomInTB);
    h.ShowPage(TMainForm::MapsPage);
    EXPECT_EQ(h.Messages.size(), 1U);

    // And it still closes orderly.
    QSignalSpy closed(&form, &TMainForm::Closed);
    // close returns true and Closed fires once, even though the data steps never ran.
    EXPECT_TRUE(form.close());
    EXPECT_EQ(closed.count(), 1);
}

class TMainFormCloseTest : public ::testing::Test {
protected:
    // Writes "cache" into the file, creating it or truncating it, so that it exists as a plain
    // file.
    static void Touch(const fs::path& file) { std::ofstream(file) << "cache"; }
};

TEST_F(TMainFormCloseTest, ErasesOnlyThePlainFilesOfTheScratchDirectoryWithProgress) {
    TUiProgramDir program;
    const fs::path scratch = program.Path() / "Scratch";
    // Three plain files to erase, plus a hidden file and a subdirectory with its own file, all of
    // which must survive.
    for (const char* name : {"a.shp", "b.dbf", "c.shx"}) Touch(scratch / name);
    Touch(scratch / ".hidden");
    fs::create_directories(scratch / "keep");
    Touch(scratch / "keep" / "inner.shp");

    TFormHarness h(program.Path());
    // Fills the browser first, so the check after close can see that it was emptied.
    h.Browser->FillSG({{"NAME", "Kent"}});
    std::vector<int> progress;
    QObject::connect(h.Form->SB, &TStatusBar::ProgressSet, [&](int value) { progress.push_back(value); });
    QSignalSpy closed(h.Form.get(), &TMainForm::Closed);

    EXPECT_TRUE(h.Form->close());
    EXPECT_EQ(closed.count(), 1);
    // An initial 0, then one value per plain file before it is erased: 0/3, 1/3 and 2/3 of 100,
    // rounded to 0, 33 and 67.
    EXPECT_EQ(progress, (std::vector<int>{0, 0, 33, 67}));
    EXPECT_EQ(h.Form->SB->Message(), " Erasing Cache Files...");
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(scratch))
        left.push_back(fs::relative(entry.path(), scratch).string());
    std::sort(left.begin(), left.end());
    // Only top-level files whose names do not start with a dot are removed; nothing inside
    // subdirectories is touched.
    EXPECT_EQ(left, (std::vector<std::string>{".hidden", "keep", "keep/inner.shp"}));
    // The browser is emptied and the engine released.
    EXPECT_EQ(h.Browser->Cell(0, 1), "N/A");
    EXPECT_EQ(h.Form->Engine(), nullptr);
}

TEST_F(TMainFormCloseTest, EmptyScratchDirectoryStillShowsTheMessageAndProgressStaysAtZero) {
    TUiProgramDir program;
    TFormHarness h(program.Path());
    std::vector<int> progress;
    QObject::connect(h.Form->SB, &TStatusBar::ProgressSet, [&](int value) { progress.push_back(value); });
    h.Form->close();
    // With nothing to erase only the initial 0 is reported, but the status message still appears.
    EXPECT_EQ(progress, (std::vector<int>{0}));
    EXPECT_EQ(h.Form->SB->Message(), " Erasing Cache Files...");
}

TEST_F(TMainFormCloseTest, SettingsAreSavedAtCloseAndReadBackAtTheNextStart) {
    TUiProgramDir program;
    Orvex::Test::TTempDir config;
    int lka = -1;
    {
        TFormHarness h(program.Path(), {.ConfigHome = config.Path()});
        // The layer's number in the settings names comes from IndexInRow, not from the grid row.
        lka = h.Form->SGModel->IndexInRow(h.GridRow("LKA"));
        h.ClickShow("LKA");
        // The first answer goes to the layer's C button and the second to the fill colour button,
        // in the order the clicks below open the dialog.
        h.ColorAnswers = {QColor(1, 2, 3), QColor(10, 20, 30)};
        h.ClickGridCell(h.GridRow("LKA"), TLayerGridModel::ButtonColumn);
        h.Form->ToolButtonClick(h.Form->OptionTS->SelectFillColorTB);
        const QList<int> sizes = h.Form->SGLayerSplitter->sizes();
        // Keeps the splitter's total height and gives the grid exactly 300 pixels, the value
        // SGPanelHeight must save.
        h.Form->SGLayerSplitter->setSizes({sizes[0] + sizes[1] - 300, 300});
        ASSERT_EQ(h.Form->SG->height(), 300);
        h.Form->close();
    }
    {
        // Opens the stored key directly under the same config home, without a form, to see exactly
        // what close wrote.
        Orvex::Test::TScopedConfigHome scoped(config.Path());
        TSettingsKey key(SettingsKeyPath);
        ASSERT_TRUE(key.Open(false));
        // Close writes every setting, SettingsValueCount of them, not only those that changed.
        EXPECT_EQ(key.ValueNames().size(), static_cast<std::size_t>(SettingsValueCount));
        EXPECT_EQ(key.ReadString("DataDirPath").Value, program.Path().string() + "/Data/");
        // Ticks are stored as "L_<n>_Show" and colours as "L<n>_Color"; QColor(1, 2, 3) is stored
        // as 0x030201, red in the low byte.
        EXPECT_EQ(key.ReadInteger("L_" + std::to_string(lka) + "_Show").Value, 1);
        EXPECT_EQ(key.ReadInteger("L" + std::to_string(lka) + "_Color").Value, 0x030201);
        EXPECT_EQ(key.ReadInteger("SelectedFillColor").Value, 0x1E140A);  // 0x00BBGGRR of (10, 20, 30)
        EXPECT_EQ(key.ReadInteger("SGPanelHeight").Value, 300);
        key.Close();
    }

    // The next start shows them.
    TFormHarness h(program.Path(), {.ConfigHome = config.Path()});
    // A second harness on the same config home must read back the tick, its bold style, the
    // colour, the fill colour and the panel height.
    const auto& row = h.Form->SGModel->Row(h.GridRow("LKA"));
    EXPECT_TRUE(row.Checked);
    EXPECT_TRUE(row.Bold);
    EXPECT_EQ(row.Color, 0x030201U);
    EXPECT_TRUE(Layers[static_cast<std::size_t>(lka)].Show);
    EXPECT_EQ(SelectedFillColor, 0x1E140AU);
    EXPECT_EQ(h.Form->SG->height(), 300);
}

// Which toolbar buttons should be visible while a given page is shown.
struct TPageCase {
    TMainForm::TPage Page;
    bool MapButtons;
    bool ExportButton;
    bool StopButton;
};

// Indexed by TPage value, so its order must follow the enum; both PrintTo and the test names read
// it.
const char* const PageNames[] = {"Maps", "ExportShapefiles", "Options", "OnlineHelp"};

void PrintTo(const TPageCase& c, std::ostream* out) { *out << PageNames[c.Page]; }

class TPageChangeTest : public ::testing::TestWithParam<TPageCase> {};

TEST_P(TPageChangeTest, ShowsTheToolbarButtonsOfThePageAndPaintsTheCaptions) {
    const TPageCase& c = GetParam();
    TUiProgramDir program;
    TFormHarness h(program.Path());
    TMainForm& form = *h.Form;
    // Leave the Maps page first, so that every page is arrived at by a change.
    h.ShowPage(c.Page == TMainForm::HelpPage ? TMainForm::OptionsPage : TMainForm::HelpPage);
    // Reaching the page through a change fires the page-change handler that sets button visibility
    // and tab colours.
    h.ShowPage(c.Page);

    for (QAction* button :
         {form.ZoomExtentsTB, form.ZoomInTB, form.ZoomOutTB, form.PanTB, form.SelectTB, form.DBFBrowseTB})
        EXPECT_EQ(button->isVisible(), c.MapButtons) << button->objectName().toStdString();
    EXPECT_EQ(form.ExportLayersTB->isVisible(), c.ExportButton);
    EXPECT_EQ(form.StopTB->isVisible(), c.StopButton);
    QTabBar* tabs = form.CensusPageControl->tabBar();
    // Only the current tab's caption is white; every other tab is black.
    for (int i = 0; i < tabs->count(); ++i)
        EXPECT_EQ(tabs->tabTextColor(i), i == c.Page ? QColor(Qt::white) : QColor(Qt::black)) << i;
}

// Maps shows the map buttons and Stop, Export shows Export and Stop, and Options and Help show
// none of them.
INSTANTIATE_TEST_SUITE_P(Pages, TPageChangeTest,
                         ::testing::Values(TPageCase{TMainForm::MapsPage, true, false, true},
                                           TPageCase{TMainForm::ExportPage, false, true, true},
                                           TPageCase{TMainForm::OptionsPage, false, false, false},
                                           TPageCase{TMainForm::HelpPage, false, false, false}),
                         [](const ::testing::TestParamInfo<TPageCase>& info) { return PageNames[info.param.Page]; });

TEST(TMainFormCommandTest, ToolbarSetsCursorModesZoomsStopsAndTogglesTheBrowser) {
    TUiProgramDir program;
    TFormHarness h(program.Path());
    TMainForm& form = *h.Form;
    // ZoomIn comes last, so every trigger in the loop changes the mode from the one set before it.
    const std::pair<QAction*, TCursorMode> modes[] = {{form.ZoomOutTB, TCursorMode::ZoomOut},
                                                      {form.PanTB, TCursorMode::Pan},
                                                      {form.SelectTB, TCursorMode::Select},
                                                      {form.ZoomInTB, TCursorMode::ZoomIn}};
    for (const auto& [button, mode] : modes) {
        button->trigger();
        EXPECT_EQ(h.Map->CursorMode(), mode) << button->objectName().toStdString();
    }

    form.ZoomExtentsTB->trigger();
    EXPECT_EQ(h.Map->Calls.back(), "zoom full");
    h.Map->Calls.clear();
    form.SplitterMoved();
    // A moved splitter wraps the full zoom in lock and unlock, unlike the plain toolbar zoom.
    EXPECT_EQ(h.Map->Calls, (std::vector<std::string>{"lock", "zoom full", "unlock"}));

    EXPECT_FALSE(h.Browser->isVisible());
    form.DBFBrowseTB->trigger();
    EXPECT_TRUE(h.Browser->isVisible());
    form.DBFBrowseTB->trigger();
    EXPECT_FALSE(h.Browser->isVisible());

    form.StopTB->trigger();
    EXPECT_TRUE(StopRequested);
    // StopRequested is a global flag, so it is reset here and does not leak into later tests.
    StopRequested = false;

    EXPECT_EQ(form.WebSite1->text(), MakerSiteAddress);
    form.WebSite1->trigger();
    EXPECT_EQ(h.OpenedUrls, (std::vector<std::string>{MakerSiteAddress}));

    // On the help page, links to the web go to the browser; links inside the page stay there.
    const QUrl census("https://www.census.gov/geographies/mapping-files/time-series/geo/tiger-line-file.html");
    emit form.WS->anchorClicked(census);
    emit form.WS->anchorClicked(QUrl("#export"));
    // Only the web address reaches the outside browser; the "#export" anchor adds nothing, and the
    // page source stays the help page.
    EXPECT_EQ(h.OpenedUrls.size(), 2U);
    EXPECT_EQ(h.OpenedUrls.back(), census.toString().toStdString());
    EXPECT_EQ(form.WS->source(), QUrl(HelpPageAddress));
}

TEST(TMainFormCommandTest, OneColourDialogOpensOnTheColourLastChosenAndCancelChangesNothing) {
    TUiProgramDir program;
    TFormHarness h(program.Path());
    TMainForm& form = *h.Form;
    const TColor line = SelectedLineColor;

    // Answers in order: confirm the fill colour, cancel the line colour, then confirm (9, 9, 9)
    // for the grid's C button.
    h.ColorAnswers = {QColor(0, 128, 255), std::nullopt, QColor(9, 9, 9)};
    form.ToolButtonClick(form.OptionTS->SelectFillColorTB);
    // QColor(0, 128, 255) is stored as 0xFF8000, blue in the high byte.
    EXPECT_EQ(SelectedFillColor, 0xFF8000U);
    // Cancelled: neither the sample nor the setting changes.
    const QString lineSample = form.OptionTS->SelectLineColorShape->styleSheet();
    form.ToolButtonClick(form.OptionTS->SelectLineColorTB);
    EXPECT_EQ(SelectedLineColor, line);
    EXPECT_EQ(form.OptionTS->SelectLineColorShape->styleSheet(), lineSample);
    // Whichever button opens it, the dialog starts at the last confirmed colour.
    h.ClickGridCell(h.GridRow("CTYCU"), TLayerGridModel::ButtonColumn);
    ASSERT_EQ(h.DialogInitialColors.size(), 3U);
    // The first opening starts on black; the cancelled second one leaves (0, 128, 255) as the
    // colour the third opening starts on.
    EXPECT_EQ(h.DialogInitialColors[0], QColor(Qt::black));
    EXPECT_EQ(h.DialogInitialColors[1], QColor(0, 128, 255));
    EXPECT_EQ(h.DialogInitialColors[2], QColor(0, 128, 255));
    // LastChosenColor follows only confirmed answers, so it now holds the grid button's choice.
    EXPECT_EQ(form.LastChosenColor(), QColor(9, 9, 9));
}

}  // namespace
}  // namespace Orvex
