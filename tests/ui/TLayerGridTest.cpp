// The layer grid of the main window: its rows and look, ticking layers,
// Check All and Uncheck All, row groups and colours.
#include <gtest/gtest.h>

#include <QBrush>
#include <QFont>

#include "TUiFixture.h"
#include "ui/TLayerGridHeader.h"

namespace Orvex {
namespace {

using Orvex::Test::TFormHarness;
using Orvex::Test::TUiProgramDir;

// Checks the grid's shape: 83 model rows, ten category rows at fixed places, the look of each kind
// of row, the headers and the column sizes.
TEST(TLayerGridTest, HoldsEightyFourRowsInTenCategories) {
    TUiProgramDir program;
    TFormHarness h(program.Path());
    const TLayerGridModel& model = *h.Form->SGModel;
    const TLayerGridView& grid = *h.Form->SG;

    // The header row and 83 rows below it.
    ASSERT_EQ(model.RowCount(), 83);
    // Each entry pairs the grid row number, which is the model row plus one for the header, with
    // the caption, so the category at model row 0 is listed as row 1.
    std::vector<std::pair<int, std::string>> categories;
    for (int r = 0; r < model.RowCount(); ++r)
        if (model.Row(r).Category) categories.emplace_back(r + 1, model.index(r, 1).data().toString().toStdString());
    const std::vector<std::pair<int, std::string>> expected = {
        {1, "Census Layers - Current"},
        {10, "Census Layers  - 2000"},
        {20, "Other Geographic Divisions"},
        {33, "School Layers"},
        {40, "Political Layers"},
        {46, "Amer. Indian-Alaska Native Areas - Hawaiian Homelands"},
        {53, "Physical Layers"},
        {61, "Other Physical Layers"},
        {66, "Economic census"},
        {76, "Non-Visible Data"}};
    EXPECT_EQ(categories, expected);

    for (int r = 0; r < model.RowCount(); ++r) {
        const auto& row = model.Row(r);
        if (row.Category) {
            // The caption spans columns 1 to 4 on grey.
            EXPECT_EQ(grid.columnSpan(r, TLayerGridModel::NameColumn), 4) << r;
            EXPECT_EQ(model.index(r, 1).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(0xC0, 0xC0, 0xC0));
            continue;
        }
        // Layer rows in catalogue order, the index in the hidden column 5.
        EXPECT_EQ(model.index(r, TLayerGridModel::IndexColumn).data().toString().toInt(), row.LayerIndex);
        // The name cell must show the catalogue's LongName for the layer index held in the row.
        EXPECT_EQ(model.index(r, 1).data().toString().toStdString(),
                  Layers[static_cast<std::size_t>(row.LayerIndex)].LongName);
        // Non-Visible Data has a box but no colour cell and no button.
        const bool nonVisible = row.LayerIndex >= 66;
        // Layers with index 66 or above count as Non-Visible Data: no colour cell and an empty
        // button cell, while every other layer shows "C".
        EXPECT_EQ(row.HasColor, !nonVisible) << r;
        EXPECT_EQ(model.index(r, TLayerGridModel::ButtonColumn).data().toString(), nonVisible ? "" : "C");
        // Every layer row can be ticked, the Non-Visible ones included.
        EXPECT_TRUE(model.flags(model.index(r, TLayerGridModel::ShowColumn)) & Qt::ItemIsUserCheckable);
    }
    EXPECT_TRUE(grid.isColumnHidden(TLayerGridModel::IndexColumn));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Layer");
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), "Show");
    EXPECT_EQ(model.headerData(3, Qt::Horizontal).toString(), "Color");
    EXPECT_EQ(grid.horizontalHeader()->height(), 22);
    EXPECT_EQ(grid.rowHeight(0), 17);
    // The name column takes what the others leave.
    const int widths[] = {20, grid.width() - 116, 37, 20, 20};
    // For a grid of width W the widths are 20, W - 116, 37, 20 and 20; the fixed four add up to
    // 97, so all five together take W - 19.
    for (int c = 0; c < 5; ++c) EXPECT_EQ(grid.columnWidth(c), widths[c]) << c;
}

TEST(TLayerGridTest, TickedNamesAreBoldBlueButCheckAllLeavesThemBlack) {
    TUiProgramDir program;
    TFormHarness h(program.Path());
    const TLayerGridModel& model = *h.Form->SGModel;
    // True only when the name is both bold and pure blue; a bold black name or a regular blue one
    // counts as false.
    const auto bold = [&](const char* abrev) {
        const QModelIndex name = model.index(h.GridRow(abrev), TLayerGridModel::NameColumn);
        return name.data(Qt::FontRole).value<QFont>().bold() &&
               name.data(Qt::ForegroundRole).value<QBrush>().color() == QColor(0, 0, 0xFF);
    };
    // Returns the global catalogue entry by reference, so reads after each click see the Show
    // value the click just set.
    const auto layer = [&](const char* abrev) -> const TLayerData& {
        return Layers[static_cast<std::size_t>(model.Row(h.GridRow(abrev)).LayerIndex)];
    };

    // "Counties 2006" is shown from the first start.
    EXPECT_TRUE(bold("CTYCU"));
    EXPECT_FALSE(bold("LKA"));
    // Each click on the Show cell flips the layer's Show flag and its bold blue style together.
    h.ClickShow("LKA");
    EXPECT_TRUE(layer("LKA").Show);
    EXPECT_TRUE(bold("LKA"));
    h.ClickShow("LKA");
    EXPECT_FALSE(layer("LKA").Show);
    EXPECT_FALSE(bold("LKA"));

    // Check All opens every group first, ticks everything, and styles nothing.
    h.Form->SG->CollapseAll();
    // Collapsing first hides the LKA row, so the check below shows that Check All has reopened
    // every group.
    EXPECT_TRUE(h.Form->SG->isRowHidden(h.GridRow("LKA")));
    h.Form->SG->CheckAllSGBtn->click();
    for (int r = 0; r < model.RowCount(); ++r) {
        EXPECT_FALSE(h.Form->SG->isRowHidden(r)) << r;
        if (model.Row(r).Category) continue;
        EXPECT_TRUE(model.Row(r).Checked) << r;
        EXPECT_FALSE(model.Row(r).Bold) << r;
    }
    for (int i = 0; i <= LastLayerIndex; ++i) EXPECT_TRUE(Layers[static_cast<std::size_t>(i)].Show) << i;
    // Check All clears the bold style even on a layer that was bold from the start.
    EXPECT_FALSE(bold("CTYCU"));
    // Off and on again: bold blue.
    h.ClickShow("CTYCU");
    h.ClickShow("CTYCU");
    // Styling follows only clicks on the Show cell, so unticking and ticking again brings bold
    // blue back.
    EXPECT_TRUE(bold("CTYCU"));

    // Uncheck All clears every Show flag and every tick, and leaves no name bold.
    h.Form->SG->LayerSGClearBtn->click();
    for (int i = 0; i <= LastLayerIndex; ++i) EXPECT_FALSE(Layers[static_cast<std::size_t>(i)].Show) << i;
    EXPECT_FALSE(model.Row(h.GridRow("CTYCU")).Checked);
    EXPECT_FALSE(bold("CTYCU"));
}

TEST(TLayerGridTest, CategoriesCollapseToTheirRowAndExpandAgain) {
    TUiProgramDir program;
    TFormHarness h(program.Path());
    TLayerGridView& grid = *h.Form->SG;
    // The group of "Roads".
    int physical = h.GridRow("LKA");
    while (!h.Form->SGModel->Row(physical).Category) --physical;
    // Walks up from the LKA row to the nearest category row; First and Last are inclusive, so
    // First 5 and Last 9 would give a group of 5 rows.
    const TLayerCategory& category = LayerCategories()[h.Form->SGModel->Row(physical).CategoryIndex];
    const int size = category.Last - category.First + 1;
    ASSERT_EQ(std::string(category.Name), "Physical Layers");

    // The glyph in column 0 of the category row.
    h.ClickGridCell(physical, TLayerGridModel::GlyphColumn);
    // The glyph hides exactly the group's rows, leaving both the category row and the row after
    // the group in view.
    for (int r = physical + 1; r <= physical + size; ++r) EXPECT_TRUE(grid.isRowHidden(r)) << r;
    EXPECT_FALSE(grid.isRowHidden(physical));
    EXPECT_FALSE(grid.isRowHidden(physical + size + 1));
    h.ClickGridCell(physical, TLayerGridModel::GlyphColumn);
    EXPECT_FALSE(grid.isRowHidden(physical + 1));

    grid.LayerSGCollapseBtn->click();
    for (int r = 0; r < h.Form->SGModel->RowCount(); ++r)
        EXPECT_EQ(grid.isRowHidden(r), !h.Form->SGModel->Row(r).Category) << r;
    grid.LayerSGExpandBtn->click();
    for (int r = 0; r < h.Form->SGModel->RowCount(); ++r) EXPECT_FALSE(grid.isRowHidden(r)) << r;
}

TEST(TLayerGridTest, OnlyTheCButtonChoosesAColour) {
    TUiProgramDir program;
    TFormHarness h(program.Path());
    const int row = h.GridRow("LKA");
    const auto& layer = Layers[static_cast<std::size_t>(h.Form->SGModel->Row(row).LayerIndex)];
    const TColor before = layer.Color;

    // The colour cell itself does nothing.
    h.ClickGridCell(row, TLayerGridModel::ColorColumn);
    // DialogInitialColors records every time the dialog opens, so empty means the colour cell
    // opened none.
    EXPECT_TRUE(h.DialogInitialColors.empty());

    // The first opening answers with a colour and the second one cancels.
    h.ColorAnswers = {QColor(0x12, 0x34, 0x56), std::nullopt};
    h.ClickGridCell(row, TLayerGridModel::ButtonColumn);
    // QColor(0x12, 0x34, 0x56) is stored as 0x563412, red in the low byte and blue in the high
    // byte.
    EXPECT_EQ(layer.Color, 0x563412U);
    EXPECT_EQ(
        h.Form->SGModel->index(row, TLayerGridModel::ColorColumn).data(Qt::BackgroundRole).value<QBrush>().color(),
        QColor(0x12, 0x34, 0x56));
    // A cancelled dialog leaves the colour.
    h.ClickGridCell(row, TLayerGridModel::ButtonColumn);
    EXPECT_EQ(layer.Color, 0x563412U);
    // The old colour differs, so the check above really shows a change.
    EXPECT_NE(before, 0x563412U);

    // A data-only layer has no button to click.
    h.ClickGridCell(h.GridRow("ALT"), TLayerGridModel::ButtonColumn);
    // Still two openings, both from LKA's button, so clicking ALT's empty button cell opened none.
    EXPECT_EQ(h.DialogInitialColors.size(), 2U);
}

}  // namespace
}  // namespace Orvex
