// The state and county selector of the main window: ticking, painting,
// Uncheck All, the county selection handed to the engine, and when the map
// is redrawn.
#include <gtest/gtest.h>

#include <QFont>

#include "TUiFixture.h"

namespace Orvex {
namespace {

using Orvex::Test::TFormHarness;
using Orvex::Test::TUiProgramDir;

// Lists the state's tick value first, then each county's in child order, so Delaware with its
// three counties gives four values to compare with a step's Expected.
std::vector<int> Ticks(const TSelectorNode& state) {
    std::vector<int> ticks{state.StateIndex};
    for (std::size_t i = 0; i < state.ChildCount(); ++i) ticks.push_back(state.Child(i).StateIndex);
    return ticks;
}

// In the expected vectors the state is 2 with its whole-state mark and 0 without it, and each
// county is 1 when ticked and 0 when not.
TEST(TSelectorTest, TickingRulesOfStatesAndCounties) {
    TUiProgramDir program;
    TFormHarness h(program.Path());
    TSelectorNode& delaware = h.Node("Delaware");
    TSelectorNode& kent = h.Node("Delaware/Kent");

    // Each step: the click, then the ticks of Delaware and its three counties.
    struct TStep {
        const char* What;
        std::function<void()> Click;
        std::vector<int> Expected;
    };
    // The steps are cumulative: each starts from the ticks the previous one left. For example, the
    // second step unticks Kent from {2, 1, 1, 1} and gets {0, 0, 1, 1}. Reordering them changes
    // every expectation after the move.
    const TStep steps[] = {
        {"state ticks all its counties and gets the whole-state mark", [&] { h.ClickTick(delaware); }, {2, 1, 1, 1}},
        {"a county by hand removes the state's mark", [&] { h.ClickTick(kent); }, {0, 0, 1, 1}},
        {"ticking the last unticked county leaves the mark off", [&] { h.ClickTick(kent); }, {0, 1, 1, 1}},
        {"an unmarked state ticks all again", [&] { h.ClickTick(delaware); }, {2, 1, 1, 1}},
        {"a marked state unticks all", [&] { h.ClickTick(delaware); }, {0, 0, 0, 0}},
        {"a click on the label changes nothing", [&] { h.ClickLabel(kent); }, {0, 0, 0, 0}},
        {"a key press changes nothing",
         [&] {
             // Kent is made the current node first so that Space and Return go to its row; the
             // ticks staying {0, 0, 0, 0} shows that only a click on the tick box changes them.
             h.Form->SumLevTL->setCurrentIndex(h.Form->SumLevModel->IndexOf(kent));
             QTest::keyClick(h.Form->SumLevTL, Qt::Key_Space);
             QTest::keyClick(h.Form->SumLevTL, Qt::Key_Return);
         },
         {0, 0, 0, 0}},
    };
    for (const TStep& step : steps) {
        // Each click runs against the same harness, so a failure leaves later steps starting from
        // different ticks; the step's text in the message tells which one failed.
        step.Click();
        EXPECT_EQ(Ticks(delaware), step.Expected) << step.What;
    }

    // The root keeps its flag.
    h.ClickTick(h.Root());
    // A click on the root's tick does not change its value of 3.
    EXPECT_EQ(h.Root().StateIndex, 3);
    // A county click made the county the current node.
    h.ClickTick(h.Node("New Mexico/Bernalillo"));
    // Node() maps the model index back to the tree node, and the addresses are compared, not the
    // labels.
    EXPECT_EQ(h.Form->SumLevModel->Node(h.Form->SumLevTL->currentIndex()), &h.Node("New Mexico/Bernalillo"));
}

TEST(TSelectorTest, NodesArePaintedByLevelAndDataTextsAreDecoded) {
    TUiProgramDir program;
    TFormHarness h(program.Path());
    const TSelectorTreeModel& model = *h.Form->SumLevModel;
    const auto label = [&](const TSelectorNode& node) { return model.IndexOf(node).data().toString(); };
    const auto font = [&](const TSelectorNode& node) { return model.IndexOf(node).data(Qt::FontRole).value<QFont>(); };

    EXPECT_EQ(label(h.Root()), "United States");
    EXPECT_TRUE(font(h.Root()).bold());
    EXPECT_EQ(font(h.Root()).pointSize(), 9);
    // States in capitals, bold 7 pt; the stored name is unchanged.
    EXPECT_EQ(label(h.Node("New Mexico")), "NEW MEXICO");
    // The display role turns a state's label into capitals, while Text(LabelTLC) still returns the
    // stored name.
    EXPECT_EQ(h.Node("New Mexico").Text(LabelTLC), "New Mexico");
    EXPECT_TRUE(font(h.Node("New Mexico")).bold());
    EXPECT_EQ(font(h.Node("New Mexico")).pointSize(), 7);
    // Counties regular 8 pt, decoded from Windows-1252.
    const TSelectorNode& donaAna = h.Node(
        "New Mexico/Do\xC3\xB1"
        "a Ana");
    // Node() takes the path as UTF-8, but the node keeps the single-byte stored text, which
    // differs from the path in that one character.
    EXPECT_EQ(donaAna.Text(LabelTLC),
              "Do\xF1"
              "a Ana");
    // The model's label is the QString decoded from the stored bytes, so it equals the UTF-8 form
    // used in the path.
    EXPECT_EQ(label(donaAna), QString::fromUtf8("Do\xC3\xB1"
                                                "a Ana"));
    EXPECT_FALSE(font(donaAna).bold());
    EXPECT_EQ(font(donaAna).pointSize(), 8);
    // Only the label column is shown.
    for (int column = 1; column < static_cast<int>(SelectorColumnCount); ++column)
        EXPECT_TRUE(h.Form->SumLevTL->isColumnHidden(column));
}

TEST(TSelectorTest, TickedCountiesGoToTheEngineInTreeOrderAndAreDrawn) {
    TUiProgramDir program;
    TFormHarness h(program.Path());
    h.ClickShow("LKA");  // with "Counties 2006", shown from the first start
    // Clears the calls made by ClickShow, so only the two drawings caused by the ticks are counted
    // below.
    h.Map->Calls.clear();

    h.ClickTick(
        h.Node("New Mexico/Do\xC3\xB1"
               "a Ana"));
    h.ClickTick(h.Node("Delaware/Kent"));
    // New Mexico's county was ticked first, yet Selection lists Delaware's Kent first, following
    // tree order rather than click order.
    EXPECT_EQ(TFormHarness::Selection(), (std::vector<std::string>{"Delaware/Kent",
                                                                   "New Mexico/Do\xC3\xB1"
                                                                   "a Ana"}));
    // Index 1 is the New Mexico county, the second in tree order.
    EXPECT_EQ(SelectedCounties[1].StateFIPS, "35");
    EXPECT_EQ(SelectedCounties[1].CountyFIPS, "013");
    // Scratch names: layer, state, county, then "~" and the identity of the state database.
    std::vector<std::string> drawn;
    // Everything from the '~' on is cut off before comparing. If a name had no '~', find would
    // return npos and substr would keep the whole name.
    for (const std::string& file : h.Map->Layers) drawn.push_back(file.substr(0, file.find('~')));
    EXPECT_EQ(drawn, (std::vector<std::string>{"CTYCU_10_001", "LKA_10_001", "CTYCU_35_013"}));
    // Each drawing: locked, emptied, filled, fitted and unlocked.
    const std::vector<std::string> drawing = {"lock", "remove all", "zoom full", "unlock"};
    // One drawing per tick, and each drawing empties and refills the map, so the second draws
    // Kent's layers again along with the new county.
    std::vector<std::string> twice = drawing;
    twice.insert(twice.end(), drawing.begin(), drawing.end());
    EXPECT_EQ(h.Map->Calls, twice);
    EXPECT_FALSE(RedrawPending);
    EXPECT_TRUE(h.Messages.empty());
}

TEST(TSelectorTest, UncheckAllResetsEveryNodeButTheRootAndRedrawsAnEmptyMap) {
    TUiProgramDir program;
    TFormHarness h(program.Path());
    h.ClickTick(h.Node("Delaware"));
    // An unticked county gets a nonzero ImageIndex, so the loop below also checks that Uncheck All
    // resets image indexes, not only ticks.
    h.Node("New Mexico/Bernalillo").ImageIndex = 1;
    // Ticking Delaware ticks its three counties and draws three layer files.
    ASSERT_EQ(h.Map->Layers.size(), 3U);

    h.Form->SumLevClearBtn->click();
    h.Form->SumLevModel->Tree().Walk([&](const TSelectorNode& node) {
        // The root is skipped because it keeps its flag of 3, which is checked below.
        if (&node == &h.Root()) return;
        EXPECT_EQ(node.StateIndex, 0);
        EXPECT_EQ(node.ImageIndex, 0);
        EXPECT_EQ(node.SelectedIndex, 1);
    });
    EXPECT_EQ(h.Root().StateIndex, 3);
    EXPECT_TRUE(h.Map->Layers.empty());
    EXPECT_TRUE(SelectedCounties.empty());
}

TEST(TSelectorTest, ExpandAndCollapseAllWorkOnEveryLevel) {
    TUiProgramDir program;
    TFormHarness h(program.Path());
    const auto open = [&](const char* path) {
        return h.Form->SumLevTL->isExpanded(h.Form->SumLevModel->IndexOf(h.Node(path)));
    };
    h.Form->SumLevExpandBtn->click();
    EXPECT_TRUE(open("Delaware"));
    EXPECT_TRUE(open("New Mexico"));
    h.Form->SumLevCollapseBtn->click();
    EXPECT_FALSE(open("Delaware"));
    // Collapse All also closes the root, not only the states under it.
    EXPECT_FALSE(h.Form->SumLevTL->isExpanded(h.Form->SumLevModel->IndexOf(h.Root())));
}

// When the map is redrawn: a change on the Maps page draws at once, a
// change on another page is drawn once on return to the Maps page.
struct TRedrawCase {
    const char* Name;
    TMainForm::TPage Page;
    std::function<void(TFormHarness&)> Change;
    // The number of "remove all" calls made by Change alone.
    int DrawsNow;
    bool PendingAfter;
    // The extra "remove all" calls made by going to the Help page and back to the Maps page.
    int DrawsOnReturn;
};

// Makes gtest print a failing case by its name, because the struct holds a std::function it cannot
// print.
void PrintTo(const TRedrawCase& c, std::ostream* out) { *out << c.Name; }

class TRedrawPendingTest : public ::testing::TestWithParam<TRedrawCase> {};

TEST_P(TRedrawPendingTest, FollowsTheProtocol) {
    const TRedrawCase& c = GetParam();
    TUiProgramDir program;
    TFormHarness h(program.Path());
    h.ShowPage(c.Page);
    // The counts are differences from this one, since building the window and showing the page may
    // already have drawn.
    const int before = h.Map->Count("remove all");
    c.Change(h);
    EXPECT_EQ(h.Map->Count("remove all") - before, c.DrawsNow);
    EXPECT_EQ(RedrawPending, c.PendingAfter);
    // The Help page comes first so that the return to the Maps page is a real page change even
    // when the case started on the Maps page.
    h.ShowPage(TMainForm::HelpPage);
    h.ShowPage(TMainForm::MapsPage);
    EXPECT_EQ(h.Map->Count("remove all") - before, c.DrawsNow + c.DrawsOnReturn);
    EXPECT_FALSE(RedrawPending);
    EXPECT_TRUE(h.Messages.empty());
}

const auto TickKent = [](TFormHarness& h) { h.ClickTick(h.Node("Delaware/Kent")); };

INSTANTIATE_TEST_SUITE_P(
    Changes, TRedrawPendingTest,
    ::testing::Values(
        TRedrawCase{"TickOnMaps", TMainForm::MapsPage, TickKent, 1, false, 0},
        TRedrawCase{"TickWithNoLayerShown", TMainForm::MapsPage,
                    [](TFormHarness& h) {
                        // With no layer shown, a county tick has nothing to draw: no draw and
                        // nothing owed.
                        Orvex::Test::ShowOnly({});
                        TickKent(h);
                    },
                    0, false, 0},
        // Unticking the only shown layer on another page owes a redraw (the
        // map still shows it); a county tick without a shown layer keeps it owed.
        TRedrawCase{"TickWithNoLayerShownKeepsAnOwedRedraw", TMainForm::ExportPage,
                    [](TFormHarness& h) {
                        h.ClickShow("CTYCU");
                        TickKent(h);
                    },
                    0, true, 1},
        TRedrawCase{"TickOnExportPage", TMainForm::ExportPage, TickKent, 0, true, 1},
        TRedrawCase{"UncheckAllOnMapsWithNothingTicked", TMainForm::MapsPage,
                    [](TFormHarness& h) { h.Form->SumLevClearBtn->click(); }, 1, false, 0},
        TRedrawCase{"UncheckAllOnOptions", TMainForm::OptionsPage,
                    [](TFormHarness& h) { h.Form->SumLevClearBtn->click(); }, 0, true, 1},
        TRedrawCase{"LayerBoxOnMaps", TMainForm::MapsPage, [](TFormHarness& h) { h.ClickShow("LKA"); }, 1, false, 0},
        TRedrawCase{"LayerBoxOnExportPage", TMainForm::ExportPage, [](TFormHarness& h) { h.ClickShow("LKA"); }, 0, true,
                    1},
        TRedrawCase{"CancelledColourOnMaps", TMainForm::MapsPage,
                    [](TFormHarness& h) { h.ClickGridCell(h.GridRow("LKA"), TLayerGridModel::ButtonColumn); }, 1, false,
                    0},
        TRedrawCase{"ColourOnExportPage", TMainForm::ExportPage,
                    [](TFormHarness& h) {
                        // The colour dialog answers red here, while CancelledColourOnMaps gives no
                        // answer and still expects one draw.
                        h.ColorAnswers = {QColor(Qt::red)};
                        h.ClickGridCell(h.GridRow("LKA"), TLayerGridModel::ButtonColumn);
                    },
                    0, true, 1},
        TRedrawCase{"CheckAllOnOptions", TMainForm::OptionsPage,
                    [](TFormHarness& h) { h.Form->SG->CheckAllSGBtn->click(); }, 0, true, 1},
        TRedrawCase{"NoChange", TMainForm::MapsPage, [](TFormHarness&) {}, 0, false, 0}),
    [](const ::testing::TestParamInfo<TRedrawCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace Orvex
