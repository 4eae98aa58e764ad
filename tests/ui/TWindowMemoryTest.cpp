// The window remembered from one run to the next in the viewer key:
// geometry, splitters, page, the shape browser's place and the ticked
// counties, written shortly after they change rather than at close.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QSplitter>
#include <QTest>

#include "TUiFixture.h"
#include "app/ViewerSettings.h"
#include "ui/TWindowMemory.h"

namespace Orvex {
namespace {

using Orvex::Test::TFormHarness;
using Orvex::Test::TScopedConfigHome;
using Orvex::Test::TTempDir;
using Orvex::Test::TUiProgramDir;
namespace fs = std::filesystem;

// Long enough for the debounced save to have run.
void WaitForSave() { QTest::qWait(TWindowMemory::DebounceMs + 300); }

std::vector<std::string> TickedLabels(TFormHarness& h) {
    std::vector<std::string> labels;
    h.Root().Walk([&labels](const TSelectorNode& node) {
        if (node.Text(SumLevTLC) == "50" && node.StateIndex == StateTicked)
            labels.push_back(Cp1252ToUtf8(node.Text(LabelTLC)));
    });
    return labels;
}

QRect Available() { return QGuiApplication::primaryScreen()->availableGeometry(); }

class TWindowMemoryTest : public ::testing::Test {
protected:
    [[nodiscard]] std::unique_ptr<TFormHarness> Start(const fs::path& programDir) const {
        auto h = std::make_unique<TFormHarness>(programDir, TFormHarness::TOptions{.ConfigHome = config.Path()});
        // As the program entry does before showing it.
        h->Form->RestoreWindow();
        TFormHarness::Settle();
        return h;
    }
    [[nodiscard]] std::unique_ptr<TFormHarness> Start() const { return Start(program.Path()); }

    TUiProgramDir program;
    TTempDir config;
};

// The window's smallest size (the offscreen screen is small).
QSize WindowSize(const TFormHarness& h, QSize wanted) { return wanted.expandedTo(h.Form->minimumSizeHint()); }

// Whether the top-left corner, where the title bar is grabbed, is on the screen.
bool GripOnScreen(const QWidget& window) {
    return Available().contains(QRect(window.frameGeometry().topLeft(), QSize(GripWidth, GripHeight)));
}

TEST_F(TWindowMemoryTest, ASecondWindowComesBackAsTheFirstWasLeft) {
    const QRect area = Available();
    QRect geometry;
    {
        auto h = Start();
        h->Form->setGeometry(QRect(area.topLeft() + QPoint(20, 30), WindowSize(*h, area.size() - QSize(60, 70))));
        geometry = h->Form->geometry();
        h->Form->Splitter->setSizes({210, geometry.width() - 220});
        emit h->Form->Splitter->splitterMoved(210, 1);
        h->Browser->move(area.left() + 90, area.top() + 80);
        h->ClickTick(h->Node("Delaware/Kent"));
        h->ClickTick(h->Node("Delaware/Sussex"));
        h->ShowPage(TMainForm::OptionsPage);
        TFormHarness::Settle();
        WaitForSave();
        // Destroyed without a close: what it left is already in the key.
    }
    auto h = Start();
    EXPECT_EQ(h->Form->geometry(), geometry);
    EXPECT_EQ(h->Form->Splitter->sizes().value(0), 210);
    EXPECT_EQ(h->Browser->pos(), QPoint(area.left() + 90, area.top() + 80));
    EXPECT_EQ(h->Form->CensusPageControl->currentIndex(), TMainForm::OptionsPage);
    EXPECT_EQ(TickedLabels(*h), (std::vector<std::string>{"Kent", "Sussex"}));
    // Ticked, and drawn when the Maps page is shown.
    EXPECT_TRUE(h->Map->Layers.empty());
    h->ShowPage(TMainForm::MapsPage);
    TFormHarness::Settle();
    EXPECT_EQ(h->Selection(), (std::vector<std::string>{"Delaware/Kent", "Delaware/Sussex"}));
    EXPECT_FALSE(h->Map->Layers.empty());
}

TEST_F(TWindowMemoryTest, QuickChangesAreWrittenOnceWhenTheyStopWithoutAClose) {
    auto h = Start();
    WaitForSave();
    TWindowMemory& memory = *h->Form->WindowMemory();
    const int saves = memory.SaveCount();
    for (const auto page : {TMainForm::ExportPage, TMainForm::OptionsPage, TMainForm::HelpPage, TMainForm::ExportPage,
                            TMainForm::OptionsPage}) {
        h->ShowPage(page);
        QTest::qWait(20);
    }
    TScopedConfigHome scoped(config.Path());
    EXPECT_EQ(memory.SaveCount(), saves);
    EXPECT_EQ(ReadViewerInteger(TWindowMemory::PageValue), TMainForm::MapsPage);
    WaitForSave();
    // The window is still up: nothing was closed or destroyed.
    EXPECT_EQ(memory.SaveCount(), saves + 1);
    EXPECT_EQ(ReadViewerInteger(TWindowMemory::PageValue), TMainForm::OptionsPage);
}

TEST_F(TWindowMemoryTest, AWindowLeftOffTheScreensComesBackOnThem) {
    const QRect area = Available();
    QSize size;
    {
        auto h = Start();
        h->Form->setGeometry(QRect(area.bottomRight() + QPoint(2000, 1000), WindowSize(*h, area.size() / 2)));
        size = h->Form->size();
        h->Browser->move(area.left() - 5000, area.top() + 40);
        TFormHarness::Settle();
        ASSERT_FALSE(GripOnScreen(*h->Form));
        WaitForSave();
    }
    {
        auto h = Start();
        EXPECT_TRUE(GripOnScreen(*h->Form));
        EXPECT_GE(area.intersected(h->Form->frameGeometry()).width(), std::min(size.width(), area.width()));
        EXPECT_EQ(h->Form->size(), size);
        EXPECT_TRUE(area.contains(h->Browser->frameGeometry()));
        h->Form->showMaximized();
        TFormHarness::Settle();
        WaitForSave();
    }
    auto h = Start();
    EXPECT_TRUE(h->Form->isMaximized());
}

TEST_F(TWindowMemoryTest, TicksComeBackOnTheirDataSetOnlyAndVanishedCountiesAreDroppedSilently) {
    TUiProgramDir other;
    {
        auto h = Start();
        h->ClickTick(h->Node("Delaware/Kent"));
        WaitForSave();
    }
    {
        // A county the data set no longer holds.
        TScopedConfigHome scoped(config.Path());
        WriteViewerString(TWindowMemory::TicksValue, *ReadViewerString(TWindowMemory::TicksValue) + ",99:999");
    }
    {
        auto h = Start();
        EXPECT_EQ(TickedLabels(*h), std::vector<std::string>{"Kent"});
        EXPECT_FALSE(h->Form->SB->Message().contains("99:999"));
        EXPECT_TRUE(h->Messages.empty());
        // Another data set: the ticks remembered are its own (none).
        ASSERT_TRUE(h->Form->OpenDataSet(other.Path(), false));
        WaitForSave();
        EXPECT_TRUE(TickedLabels(*h).empty());
    }
    auto h = Start();
    EXPECT_TRUE(TickedLabels(*h).empty());
}

}  // namespace
}  // namespace Orvex
