// Sequences of commands around the end of a run, with message boxes and the
// colour dialog that run an event loop of their own as real ones do: what is
// held back during a run is served only once the run's end (its boxes
// included) is over, and nothing of the window is used after it has closed.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QMetaObject>
#include <QSignalSpy>
#include <QTimer>

#include "TUiFixture.h"
#include "ui/TExportPage.h"
#include "ui/TMainForm.h"

namespace Orvex {
namespace {

using Orvex::Test::TFormHarness;
using Orvex::Test::TTempDir;
using Orvex::Test::TUiProgramDir;
namespace fs = std::filesystem;
using TPage = TExportPage;

// The main window with nested-loop boxes, on the export page, the layers
// CTYCU, LKA and LPT shown and Kent ticked; the naming is the default one.
class TRunSequenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        TFormHarness::TOptions options;
        options.NestedBoxes = true;
        h = std::make_unique<TFormHarness>(program.Path(), options);
        h->ShowPage(TMainForm::ExportPage);
        h->Form->SG->LayerSGClearBtn->click();
        for (const char* abrev : {"CTYCU", "LKA", "LPT"}) h->ClickShow(abrev);
        h->ClickTick(h->Node("Delaware/Kent"));
        // Every status message, numbered from 1 over all runs, with what
        // happens at it (after the window has handled it).
        TBrlMapWinGIS* engine = h->Form->Engine();
        auto handler = engine->OnMapStatusMessage;
        engine->OnMapStatusMessage = [this, handler](TBrlMapWinGIS& sender, const std::string& a, const std::string& b,
                                                     const std::string& c, const std::string& d, const std::string& e) {
            ++statusCount;
            Log.push_back("status " + e);
            handler(sender, a, b, c, d, e);
            if (AtStatus) AtStatus(statusCount);
        };
        h->WhileBoxOpen = [this](const std::string& box) {
            Log.push_back("box " + box);
            if (InBox) InBox(box);
        };
    }
    // Posts work that the window receives the next time it lets messages run.
    void Post(std::function<void()> work) const {
        QMetaObject::invokeMethod(h->Form.get(), std::move(work), Qt::QueuedConnection);
    }
    [[nodiscard]] std::string Cell(int column, int row) const {
        return h->Form->ExportShapeTS->Cells(column, row).toStdString();
    }
    [[nodiscard]] fs::path KentDir() const { return program.Path() / "ShapeExport" / "Delaware" / "Kent"; }

    TUiProgramDir program;
    std::unique_ptr<TFormHarness> h;
    std::function<void(int)> AtStatus;
    std::function<void(const std::string&)> InBox;
    std::vector<std::string> Log;
    int statusCount = 0;
};

TEST_F(TRunSequenceTest, ClosingTheWindowDuringAnExportStopsItWithoutABoxAndClosesOnce) {
    QSignalSpy closed(h->Form.get(), &TMainForm::Closed);
    AtStatus = [this](int count) {
        if (count == 2) Post([this] { EXPECT_FALSE(h->Form->close()); });
    };
    h->Form->ExportLayersTB->trigger();
    TFormHarness::Settle();

    // The stop came from the close: no "Cancelled by User" to click away.
    EXPECT_TRUE(h->Messages.empty());
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(h->Form->Engine(), nullptr);
    EXPECT_TRUE(fs::exists(KentDir() / "TIGER00FE_DE_Kent_Counties 2006.shp"));
    EXPECT_TRUE(fs::exists(KentDir() / "TIGER00FE_DE_Kent_Roads.shp"));
    EXPECT_FALSE(fs::exists(KentDir() / "TIGER00FE_DE_Kent_Landmark - Points.shp"));
    EXPECT_TRUE(fs::is_empty(program.Path() / "Scratch"));
}

TEST_F(TRunSequenceTest, ClosingWhileCancelledByUserIsShownClosesAfterTheBox) {
    QSignalSpy closed(h->Form.get(), &TMainForm::Closed);
    AtStatus = [this](int count) {
        if (count == 2) Post([this] { h->Form->StopTB->trigger(); });
    };
    InBox = [this, &closed](const std::string&) {
        EXPECT_FALSE(h->Form->close());
        // Still open, engine and all, while the box is up.
        QCoreApplication::processEvents();
        EXPECT_EQ(closed.count(), 0);
        EXPECT_NE(h->Form->Engine(), nullptr);
    };
    h->Form->ExportLayersTB->trigger();
    TFormHarness::Settle();

    EXPECT_EQ(h->Messages, (std::vector<std::string>{"Cancelled by User"}));
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(h->Form->Engine(), nullptr);
}

TEST_F(TRunSequenceTest, ExportTwiceThenStopRunsTheSecondExportAfterTheBoxWhereStopCanReachIt) {
    AtStatus = [this](int count) {
        // While the first run's second layer is exported: Export again, then Stop.
        if (count == 2) {
            Post([this] { h->Form->ExportLayersTB->trigger(); });
            Post([this] { h->Form->StopTB->trigger(); });
        }
    };
    bool runDuringBox = false;
    InBox = [this, &runDuringBox](const std::string&) {
        QCoreApplication::processEvents();
        runDuringBox = runDuringBox || h->Form->RunActive();
    };
    h->Form->ExportLayersTB->trigger();
    TFormHarness::Settle();

    EXPECT_FALSE(runDuringBox);
    EXPECT_EQ(h->Messages, (std::vector<std::string>{"Cancelled by User"}));
    // The first run stopped at its third layer; the second export began
    // once the box was gone, and ran to its end.
    EXPECT_EQ(Log, (std::vector<std::string>{"status CTYCU", "status LKA", "status LPT", "box Cancelled by User",
                                             "status CTYCU", "status LKA", "status LPT"}));
    for (int row = 2; row <= 4; ++row) {
        EXPECT_EQ(Cell(TPage::ProgressColumn, row), "100") << row;
        EXPECT_FALSE(Cell(TPage::FileNameColumn, row).empty()) << row;
    }
    EXPECT_TRUE(fs::exists(KentDir() / "TIGER00FE_DE_Kent_Landmark - Points.shp"));
    EXPECT_FALSE(h->Form->RunActive());
    EXPECT_FALSE(h->Form->StopTB->isVisible());
}

TEST_F(TRunSequenceTest, TicksChangedWhileCancelledByUserIsShownRebuildTheGridAfterIt) {
    AtStatus = [this](int count) {
        if (count == 1) Post([this] { h->Form->StopTB->trigger(); });
    };
    InBox = [this](const std::string&) { h->ClickTick(h->Node("Delaware/Sussex")); };
    h->Form->ExportLayersTB->trigger();
    TFormHarness::Settle();

    // Two counties of four rows each and the blank row.
    EXPECT_EQ(h->Form->ExportShapeTS->RowCount(), 10);
    EXPECT_EQ(Cell(TPage::CountyNameColumn, 5), "Sussex");
    EXPECT_FALSE(h->Form->RunActive());
}

TEST_F(TRunSequenceTest, AnExportHeldBackBeforeATickRunsOnTheRebuiltGrid) {
    AtStatus = [this](int count) {
        if (count != 1) return;
        Post([this] { h->Form->ExportLayersTB->trigger(); });
        Post([this] { h->ClickTick(h->Node("Delaware/Sussex")); });
    };
    h->Form->ExportLayersTB->trigger();
    TFormHarness::Settle();

    // The second export covered Sussex, and its row says so.
    ASSERT_EQ(h->Form->ExportShapeTS->RowCount(), 10);
    EXPECT_EQ(Cell(TPage::CountyNameColumn, 5), "Sussex");
    EXPECT_EQ(Cell(TPage::ProgressColumn, 6), "100");
    EXPECT_EQ(Cell(TPage::FileNameColumn, 6), "TIGER00FE_DE_Sussex_Counties 2006");
    EXPECT_TRUE(h->Messages.empty());
}

TEST_F(TRunSequenceTest, LeavingTheExportPageDuringARunKeepsTheGridTrueAndStopAtHandOnTheMap) {
    AtStatus = [this](int count) {
        if (count == 1) Post([this] { h->ShowPage(TMainForm::MapsPage); });
    };
    h->Form->ExportLayersTB->trigger();
    TFormHarness::Settle();

    // Every layer was written, and the grid says so although the map was shown.
    for (int row = 2; row <= 4; ++row) EXPECT_EQ(Cell(TPage::ProgressColumn, row), "100") << row;
    EXPECT_TRUE(fs::exists(KentDir() / "TIGER00FE_DE_Kent_Landmark - Points.shp"));
    // The Maps page shows Stop, also once the run has ended there.
    EXPECT_TRUE(h->Form->StopTB->isVisible());
}

TEST_F(TRunSequenceTest, ClosingWhileTheColourDialogIsOpenClosesAfterIt) {
    QSignalSpy closed(h->Form.get(), &TMainForm::Closed);
    InBox = [this, &closed](const std::string& box) {
        ASSERT_EQ(box, "colour dialog");
        EXPECT_FALSE(h->Form->close());
        QCoreApplication::processEvents();
        EXPECT_EQ(closed.count(), 0);
        EXPECT_NE(h->Form->Engine(), nullptr);
    };
    h->ColorAnswers.push_back(QColor(Qt::red));
    h->ShowPage(TMainForm::MapsPage);
    h->ClickGridCell(h->GridRow("LKA"), TLayerGridModel::ButtonColumn);
    TFormHarness::Settle();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(h->Form->Engine(), nullptr);
}

// Texts of message boxes are shown as they are: a name from the data that
// looks like markup is not rendered.
TEST(TMessageBoxTest, ShowsItsTextAsPlainText) {
    TTempDir program;
    Orvex::Test::WriteProgramDir(program.Path(), {{{"10", "DE", "Delaware", "005", "<b>Sus/sex</b>", {}}, -75.6, 38.6}},
                                 {"DE"});
    TFormHarness::TOptions options;
    options.RealMessageBoxes = true;
    TFormHarness h(program.Path(), options);
    h.ShowPage(TMainForm::ExportPage);
    h.Form->SG->LayerSGClearBtn->click();
    h.ClickShow("CTYCU");
    h.ClickTick(h.Node("Delaware"));

    std::optional<Qt::TextFormat> format;
    QString text;
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        format = box->textFormat();
        text = box->text();
        box->accept();
    });
    answer.start();
    h.Form->ExportLayersTB->trigger();
    answer.stop();
    ASSERT_TRUE(format.has_value());
    EXPECT_EQ(*format, Qt::PlainText);
    EXPECT_TRUE(text.contains("<b>Sus/sex</b>")) << text.toStdString();
}

}  // namespace
}  // namespace Orvex
