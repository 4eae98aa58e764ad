#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>

#include "TUiFixture.h"
#include "ui/TShapeBrowserForm.h"

namespace Orvex {
namespace {

std::vector<TDBFTableData> Fields(int count) {
    std::vector<TDBFTableData> fields;
    for (int i = 0; i < count; ++i) fields.push_back({"F" + std::to_string(i), "v" + std::to_string(i)});
    return fields;
}

int ColumnsWidth(const TShapeBrowserForm& browser) { return browser.SG->columnWidth(0) + browser.SG->columnWidth(1); }

TEST(TShapeBrowserFormTest, EmptyStateIsOneNARowInASixtyEightPixelWindow) {
    TShapeBrowserForm browser;
    EXPECT_EQ(browser.windowTitle(), "Shape Browser");
    EXPECT_TRUE(browser.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(browser.RowCount(), 2);
    EXPECT_EQ(browser.Cell(0, 1), "");
    // Until the first ClearSG the header keeps the grid's header colour.
    EXPECT_EQ(browser.HeaderColor(), QColor(119, 136, 153));

    browser.ClearSG();
    EXPECT_EQ(browser.RowCount(), 2);
    EXPECT_EQ(browser.Cell(0, 0), "Field Name");
    EXPECT_EQ(browser.Cell(1, 0), "Field Value");
    EXPECT_EQ(browser.Cell(0, 1), "N/A");
    EXPECT_EQ(browser.Cell(1, 1), "N/A");
    EXPECT_EQ(browser.HeaderColor(), QColor(Qt::black));
    browser.ResizeToSG(768);
    EXPECT_EQ(browser.FittedSize().height(), 2 * 21 + 26);
    EXPECT_EQ(browser.FittedSize().width(), ColumnsWidth(browser) + 8);
    // Each column fits its widest text, the header's here.
    const QFontMetrics header(browser.SG->horizontalHeader()->font());
    EXPECT_GE(browser.SG->columnWidth(0), header.horizontalAdvance("Field Name"));
}

struct TSizeCase {
    int ScreenHeight;
    int FieldCount;
    int Height;
    bool Limited;
};

void PrintTo(const TSizeCase& c, std::ostream* out) {
    *out << c.FieldCount << " fields on a screen " << c.ScreenHeight << " high";
}

class TShapeBrowserSizeTest : public ::testing::TestWithParam<TSizeCase> {};

TEST_P(TShapeBrowserSizeTest, HeightIsRowsTimesTwentyOnePlusTwentySixUpToTheScreenLimit) {
    const TSizeCase& c = GetParam();
    TShapeBrowserForm browser;
    browser.FillSG(Fields(c.FieldCount));
    browser.ResizeToSG(c.ScreenHeight);
    EXPECT_EQ(browser.RowCount(), c.FieldCount + 1);
    EXPECT_EQ(browser.FittedSize().height(), c.Height);
    // The limited window is 18 pixels wider, for the scroll bar.
    EXPECT_EQ(browser.FittedSize().width(), ColumnsWidth(browser) + (c.Limited ? 26 : 8));
}

INSTANTIATE_TEST_SUITE_P(Screens, TShapeBrowserSizeTest,
                         ::testing::Values(TSizeCase{768, 22, 23 * 21 + 26, false},   // 509, shown whole
                                           TSizeCase{768, 23, 512, true},             // 530 > 512
                                           TSizeCase{1024, 30, 31 * 21 + 26, false},  // 677 <= 682
                                           TSizeCase{1024, 31, 682, true}));          // 1024 / 1.5 = 682.67

TEST(TShapeBrowserFormTest, FillReplacesRowsInOrderAndClearShrinksBack) {
    TShapeBrowserForm browser;
    browser.FillSG({{"NAME",
                     "Do\xC3\xB1"
                     "a Ana"},
                    {"COUNTYFP", "013"},
                    {"AREA", "12.5"}});
    EXPECT_EQ(browser.RowCount(), 4);
    EXPECT_EQ(browser.Cell(0, 1), "NAME");
    EXPECT_EQ(browser.Cell(1, 1), QString::fromUtf8("Do\xC3\xB1"
                                                    "a Ana"));
    EXPECT_EQ(browser.Cell(0, 3), "AREA");
    EXPECT_EQ(browser.Cell(1, 3), "12.5");
    browser.ResizeToSG(768);
    EXPECT_EQ(browser.FittedSize().height(), 4 * 21 + 26);

    // A shorter field list leaves no rows of the longer one behind.
    browser.FillSG({{"ID", "7"}});
    EXPECT_EQ(browser.RowCount(), 2);
    EXPECT_EQ(browser.Cell(0, 1), "ID");

    browser.ClearSG();
    browser.ResizeToSG(768);
    EXPECT_EQ(browser.Cell(0, 1), "N/A");
    EXPECT_EQ(browser.FittedSize().height(), 68);
}

TEST(TShapeBrowserFormTest, ShapeWithoutFieldsGivesOneBlankRow) {
    TShapeBrowserForm browser;
    browser.ClearSG();
    browser.FillSG({});
    EXPECT_EQ(browser.RowCount(), 2);
    EXPECT_EQ(browser.Cell(0, 1), "");
    EXPECT_EQ(browser.Cell(1, 1), "");
}

TEST(TShapeBrowserFormTest, FillingNeverChangesVisibilityAndWideValuesWidenTheWindow) {
    TShapeBrowserForm browser;
    browser.FillSG(Fields(3));
    EXPECT_FALSE(browser.isVisible());
    browser.show();
    browser.ClearSG();
    EXPECT_TRUE(browser.isVisible());

    const std::string wide(400, 'W');
    browser.FillSG({{"LONG", wide}});
    browser.ResizeToSG(768);
    const QFontMetrics metrics(browser.SG->font());
    // Nothing truncates the value: the window grows with it.
    EXPECT_GE(browser.SG->columnWidth(1), metrics.horizontalAdvance(QString::fromStdString(wide)));
    EXPECT_EQ(browser.FittedSize().width(), ColumnsWidth(browser) + 8);
}

}  // namespace
}  // namespace Orvex
