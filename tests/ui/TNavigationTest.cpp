// The map's keyboard and navigation in the main window: the cursor mode
// keys and buttons, the window-wide keys, zoom back and forward through the
// views shown, and a county shown by a double click in the selector.
#include <gtest/gtest.h>

#include <QTest>

#include "TUiFixture.h"
#include "map/canvas/TMapCanvas.h"
#include "ui/TMainForm.h"
#include "ui/TSelectorTreeModel.h"
#include "ui/TSelectorTreeView.h"
#include "ui/TStatusBar.h"

namespace Orvex {
namespace {

using Orvex::Test::TFormHarness;
using Orvex::Test::TUiProgramDir;

constexpr double Near = 1e-9;

// The main window on the Qt map canvas, active, with the map's focus.
class TNavigationTest : public ::testing::Test {
protected:
    void SetUp() override {
        h = std::make_unique<TFormHarness>(program.Path(), TFormHarness::TOptions{.RecordingMap = false});
        h->Form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(h->Form.get()));
        canvas = dynamic_cast<TMapCanvas*>(h->Form->Map());
        ASSERT_NE(canvas, nullptr);
        FocusMap();
    }
    void FocusMap() const {
        canvas->setFocus();
        QCoreApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), canvas);
    }
    [[nodiscard]] double ShownWidth() const { return canvas->Extents().MaxX - canvas->Extents().MinX; }
    void ExpectShown(const TMapBox& expected) const {
        const TMapBox shown = canvas->Extents();
        EXPECT_NEAR(shown.MinX, expected.MinX, Near);
        EXPECT_NEAR(shown.MinY, expected.MinY, Near);
        EXPECT_NEAR(shown.MaxX, expected.MaxX, Near);
        EXPECT_NEAR(shown.MaxY, expected.MaxY, Near);
    }
    // A double click on a node's label, as the mouse makes it.
    void DoubleClickLabel(const TSelectorNode& node) const {
        h->ShowNode(node);
        const QRect cell = h->Form->SumLevTL->visualRect(h->Form->SumLevModel->IndexOf(node));
        QTest::mouseDClick(h->Form->SumLevTL->viewport(), Qt::LeftButton, {},
                           QPoint(cell.left() + 50, cell.center().y()));
        QCoreApplication::processEvents();
    }

    TUiProgramDir program;
    std::unique_ptr<TFormHarness> h;
    TMapCanvas* canvas = nullptr;
};

TEST_F(TNavigationTest, ModeKeysAndClicksChooseTheModeTheToolbarShowsChecked) {
    TMainForm& form = *h->Form;
    const std::vector<QAction*> buttons{form.ZoomInTB, form.ZoomOutTB, form.PanTB, form.SelectTB};
    const auto expectChecked = [&](QAction* checked, TCursorMode mode) {
        EXPECT_EQ(canvas->CursorMode(), mode);
        for (QAction* button : buttons)
            EXPECT_EQ(button->isChecked(), button == checked) << button->objectName().toStdString();
    };
    expectChecked(form.ZoomInTB, TCursorMode::ZoomIn);

    struct TCase {
        Qt::Key Key;
        QAction* Button;
        TCursorMode Mode;
        const char* ToolTip;
    };
    const TCase cases[] = {{Qt::Key_P, form.PanTB, TCursorMode::Pan, "Pan Map (P)"},
                           {Qt::Key_S, form.SelectTB, TCursorMode::Select, "Select Map Object (S)"},
                           {Qt::Key_X, form.ZoomOutTB, TCursorMode::ZoomOut, "Zoom Out (X)"},
                           {Qt::Key_Z, form.ZoomInTB, TCursorMode::ZoomIn, "Zoom In (Z)"}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.ToolTip);
        EXPECT_EQ(c.Button->toolTip().toStdString(), c.ToolTip);
        QTest::keyClick(canvas, c.Key);
        expectChecked(c.Button, c.Mode);
    }
    // A click on a button, and the handler called by itself.
    form.PanTB->trigger();
    expectChecked(form.PanTB, TCursorMode::Pan);
    form.ToolButtonClick(form.SelectTB);
    expectChecked(form.SelectTB, TCursorMode::Select);
    // A click on the checked button keeps it checked.
    form.SelectTB->trigger();
    expectChecked(form.SelectTB, TCursorMode::Select);

    // Letters typed in the selector are not the map's.
    form.SumLevTL->setFocus();
    QCoreApplication::processEvents();
    QTest::keyClick(form.SumLevTL, Qt::Key_Z);
    expectChecked(form.SelectTB, TCursorMode::Select);
}

TEST_F(TNavigationTest, ViewKeysReachTheMapInTheWindow) {
    h->ClickTick(h->Node("Delaware/Kent"));
    ASSERT_EQ(canvas->NumLayers(), 1);
    FocusMap();
    const TMapBox full = canvas->Extents();
    const double width = ShownWidth();

    QTest::keyClick(canvas, Qt::Key_Plus);
    EXPECT_NEAR(ShownWidth(), width / 2, Near);
    QTest::keyClick(canvas, Qt::Key_Minus);
    QTest::keyClick(canvas, Qt::Key_Minus);
    EXPECT_NEAR(ShownWidth(), width * 2, Near);
    const double left = canvas->Extents().MinX;
    QTest::keyClick(canvas, Qt::Key_Right);
    EXPECT_NEAR(canvas->Extents().MinX, left + width * 2 / 4, Near);
    QTest::keyClick(canvas, Qt::Key_Home);
    ExpectShown(full);
}

TEST_F(TNavigationTest, F1ShowsTheOnlineHelpPageFromAnywhereInTheWindow) {
    QTest::keyClick(canvas, Qt::Key_F1);
    EXPECT_EQ(h->Form->CensusPageControl->currentIndex(), TMainForm::HelpPage);

    h->ShowPage(TMainForm::MapsPage);
    h->Form->SumLevTL->setFocus();
    QCoreApplication::processEvents();
    QTest::keyClick(h->Form->SumLevTL, Qt::Key_F1);
    EXPECT_EQ(h->Form->CensusPageControl->currentIndex(), TMainForm::HelpPage);
}

TEST_F(TNavigationTest, ZoomBackAndForwardFollowTheViewsAndANewDrawingStartsAgain) {
    TMainForm& form = *h->Form;
    h->ClickTick(h->Node("Delaware/Kent"));
    FocusMap();
    const TMapBox full = canvas->Extents();
    EXPECT_FALSE(form.ZoomBack1->isEnabled());
    EXPECT_FALSE(form.ZoomForward1->isEnabled());

    QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(100, 100));  // zoom in mode
    const TMapBox clicked = canvas->Extents();
    QTest::keyClick(canvas, Qt::Key_Up);
    const TMapBox moved = canvas->Extents();
    EXPECT_TRUE(form.ZoomBack1->isEnabled());
    EXPECT_FALSE(form.ZoomForward1->isEnabled());

    // Alt+Left anywhere in the window; the selector has the focus.
    form.SumLevTL->setFocus();
    QCoreApplication::processEvents();
    QTest::keyClick(form.SumLevTL, Qt::Key_Left, Qt::AltModifier);
    ExpectShown(clicked);
    QTest::keyClick(form.SumLevTL, Qt::Key_Left, Qt::AltModifier);
    ExpectShown(full);
    EXPECT_FALSE(form.ZoomBack1->isEnabled());
    EXPECT_TRUE(form.ZoomForward1->isEnabled());
    QTest::keyClick(form.SumLevTL, Qt::Key_Left, Qt::AltModifier);  // nowhere to go
    ExpectShown(full);
    QTest::keyClick(canvas, Qt::Key_Right, Qt::AltModifier);
    QTest::keyClick(canvas, Qt::Key_Right, Qt::AltModifier);
    ExpectShown(moved);
    EXPECT_TRUE(form.ZoomBack1->isEnabled());
    EXPECT_FALSE(form.ZoomForward1->isEnabled());

    // The toolbar's full extent is a view of the history too.
    form.ZoomExtentsTB->trigger();
    ExpectShown(full);
    form.ZoomBack1->trigger();
    ExpectShown(moved);

    // A new drawing starts a new history.
    h->ClickTick(h->Node("New Mexico/Bernalillo"));
    EXPECT_FALSE(form.ZoomBack1->isEnabled());
    EXPECT_FALSE(form.ZoomForward1->isEnabled());
}

TEST_F(TNavigationTest, DoubleClickOnACountyShowsItsShapesWithoutChangingTicks) {
    h->ClickTick(h->Node("Delaware/Kent"));
    h->ClickTick(h->Node("New Mexico/Bernalillo"));
    ASSERT_EQ(canvas->NumLayers(), 2);
    const auto ticked = TFormHarness::Selection();
    // A redraw would give the layers new handles.
    const int firstHandle = canvas->LayerHandle(0);
    const TMapBox full = canvas->Extents();

    // Kent is the square (-75.6, 39.0) - (-75.4, 39.2).
    DoubleClickLabel(h->Node("Delaware/Kent"));
    const TMapBox shown = canvas->Extents();
    EXPECT_NEAR(std::min(shown.MaxX - shown.MinX, shown.MaxY - shown.MinY), 0.2, 1e-6);
    EXPECT_NEAR((shown.MinX + shown.MaxX) / 2, -75.5, 1e-6);
    EXPECT_NEAR((shown.MinY + shown.MaxY) / 2, 39.1, 1e-6);
    EXPECT_EQ(TFormHarness::Selection(), ticked);
    EXPECT_EQ(h->Node("Delaware/Kent").StateIndex, StateTicked);
    EXPECT_FALSE(RedrawPending);
    EXPECT_TRUE(h->Form->ZoomBack1->isEnabled());
    h->Form->ZoomBack1->trigger();
    ExpectShown(full);

    // A county that is not drawn: the view stays and the status bar says why.
    DoubleClickLabel(h->Node("Delaware/Sussex"));
    ExpectShown(full);
    EXPECT_EQ(h->Form->SB->Message(), "Sussex is not drawn on the map");
    EXPECT_EQ(h->Node("Delaware/Sussex").StateIndex, StateUnticked);
    // A state is not a county: nothing happens.
    h->Form->SB->SetMessage("before");
    DoubleClickLabel(h->Node("Delaware"));
    ExpectShown(full);
    EXPECT_EQ(h->Form->SB->Message(), "before");
    EXPECT_EQ(TFormHarness::Selection(), ticked);
    ASSERT_EQ(canvas->NumLayers(), 2);
    EXPECT_EQ(canvas->LayerHandle(0), firstHandle);
}

}  // namespace
}  // namespace Orvex
