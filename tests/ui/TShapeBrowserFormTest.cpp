/*
 * Tests the shape browser window: its "N/A" empty state, how its height and width follow its rows
 * and the screen, how FillSG and FillHits replace the rows, how Ctrl+C copies a selection, and how
 * a close by the user is remembered. Fields and TwoLayersOfHits build the input lists.
 * ColumnsWidth sums the grid's two columns, which the expected widths are compared against.
 * TSizeCase runs one sizing test over several screens and field counts.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>

#include "TUiFixture.h"
#include "app/LayerCatalogue.h"
#include "ui/TShapeBrowserForm.h"

namespace Orvex {
namespace {

// Builds count name/value pairs named after their index; for example, Fields(2) gives {F0, v0} and
// {F1, v1}, and Fields(0) gives an empty list.
std::vector<TDBFTableData> Fields(int count) {
    std::vector<TDBFTableData> fields;
    for (int i = 0; i < count; ++i) fields.push_back({"F" + std::to_string(i), "v" + std::to_string(i)});
    return fields;
}

// The fitted width is this sum plus a fixed margin: 8 pixels, or 26 when the height is limited.
int ColumnsWidth(const TShapeBrowserForm& browser) { return browser.SG->columnWidth(0) + browser.SG->columnWidth(1); }

// Before any ClearSG, the grid has its header row and one data row with blank cells.
TEST(TShapeBrowserFormTest, EmptyStateIsOneNARowInASixtyEightPixelWindow) {
    TShapeBrowserForm browser;
    EXPECT_EQ(browser.windowTitle(), "Shape Browser");
    EXPECT_TRUE(browser.windowFlags() & Qt::WindowStaysOnTopHint);
    // RowCount includes header row 0, and Cell takes the column first and then the row.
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
    // Two rows at 21 pixels each plus 26 give 68.
    EXPECT_EQ(browser.FittedSize().height(), 2 * 21 + 26);
    EXPECT_EQ(browser.FittedSize().width(), ColumnsWidth(browser) + 8);
    // Each column fits its widest text, the header's here.
    const QFontMetrics header(browser.SG->horizontalHeader()->font());
    EXPECT_GE(browser.SG->columnWidth(0), header.horizontalAdvance("Field Name"));
}

// One sizing case: the expected fitted height, and whether the screen limit cut it short.
struct TSizeCase {
    int ScreenHeight;
    int FieldCount;
    int Height;
    bool Limited;
};

// Lets gtest print a failing case as its field count and screen height instead of raw bytes.
void PrintTo(const TSizeCase& c, std::ostream* out) {
    *out << c.FieldCount << " fields on a screen " << c.ScreenHeight << " high";
}

class TShapeBrowserSizeTest : public ::testing::TestWithParam<TSizeCase> {};

// Rows are the fields plus the header. The height is rows * 21 + 26, but never more than the
// screen height / 1.5, truncated.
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

// For example, on a 768-pixel screen the limit is 512, so 22 fields (23 rows, 509 pixels) fit
// whole and 23 fields (530 pixels) are cut to 512.
INSTANTIATE_TEST_SUITE_P(Screens, TShapeBrowserSizeTest,
                         ::testing::Values(TSizeCase{768, 22, 23 * 21 + 26, false},   // 509, shown whole
                                           TSizeCase{768, 23, 512, true},             // 530 > 512
                                           TSizeCase{1024, 30, 31 * 21 + 26, false},  // 677 <= 682
                                           TSizeCase{1024, 31, 682, true}));          // 1024 / 1.5 = 682.67

// The UTF-8 literal is split after "\xB1" so that the 'a' which follows is not read as part of the
// hex escape.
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
    // After ClearSG the browser is back at the two-row, 68-pixel empty state.
    EXPECT_EQ(browser.FittedSize().height(), 68);
}

// An empty field list gives blank cells, not "N/A", even right after ClearSG.
TEST(TShapeBrowserFormTest, ShapeWithoutFieldsGivesOneBlankRow) {
    TShapeBrowserForm browser;
    browser.ClearSG();
    browser.FillSG({});
    EXPECT_EQ(browser.RowCount(), 2);
    EXPECT_EQ(browser.Cell(0, 1), "");
    EXPECT_EQ(browser.Cell(1, 1), "");
}

// Neither FillSG nor ClearSG shows or hides the window.
TEST(TShapeBrowserFormTest, FillingNeverChangesVisibilityAndWideValuesWidenTheWindow) {
    TShapeBrowserForm browser;
    browser.FillSG(Fields(3));
    EXPECT_FALSE(browser.isVisible());
    browser.show();
    browser.ClearSG();
    EXPECT_TRUE(browser.isVisible());

    // A 400-character value, wider than any default column.
    const std::string wide(400, 'W');
    browser.FillSG({{"LONG", wide}});
    browser.ResizeToSG(768);
    const QFontMetrics metrics(browser.SG->font());
    // Nothing truncates the value: the window grows with it.
    EXPECT_GE(browser.SG->columnWidth(1), metrics.horizontalAdvance(QString::fromStdString(wide)));
    EXPECT_EQ(browser.FittedSize().width(), ColumnsWidth(browser) + 8);
}

// Hits of two layers: two county shapes, then one road.
std::vector<TIdentifyHit> TwoLayersOfHits() {
    // The first two hits share layer 0 and map type CTYCU, so one heading covers both. The third
    // belongs to another layer and gets a heading of its own.
    return {{0,
             7,
             "CTYCU",
             "35",
             "013",
             "Do\xC3\xB1"
             "a Ana",
             4,
             {{"NAME",
               "Do\xC3\xB1"
               "a Ana"},
              {"FIPS", "013"}}},
            {0,
             7,
             "CTYCU",
             "35",
             "013",
             "Do\xC3\xB1"
             "a Ana",
             5,
             {{"NAME", "Sierra"}, {"FIPS", "051"}}},
            {1,
             9,
             "LKA",
             "35",
             "013",
             "Do\xC3\xB1"
             "a Ana",
             0,
             {{"FENAME", "Main"}}}};
}

// FillLayerCatalogue supplies the layer titles, such as "Counties 2006", that the headings use.
TEST(TShapeBrowserFormTest, ListsAHeadingPerLayerAndTheFieldsOfEveryHit) {
    FillLayerCatalogue();
    TShapeBrowserForm browser;
    browser.ClearSG();
    browser.FillHits(TwoLayersOfHits());

    const std::vector<std::pair<QString, QString>> rows = {
        {QString::fromUtf8("Counties 2006 \u2014 Do\u00F1a Ana (35:013)"), ""},
        {"NAME", QString::fromUtf8("Do\u00F1a Ana")},
        {"FIPS", "013"},
        {"NAME", "Sierra"},
        {"FIPS", "051"},
        {QString::fromUtf8("Roads \u2014 Do\u00F1a Ana (35:013)"), ""},
        {"FENAME", "Main"}};
    // Seven listed rows plus the header row make 8.
    ASSERT_EQ(browser.RowCount(), static_cast<int>(rows.size()) + 1);
    for (int r = 1; r < browser.RowCount(); ++r) {
        const auto& expected = rows[static_cast<std::size_t>(r - 1)];
        EXPECT_EQ(browser.Cell(0, r), expected.first) << r;
        EXPECT_EQ(browser.Cell(1, r), expected.second) << r;
        // Headings sit at grid rows 1 and 6 and span both columns. columnSpan takes the model row,
        // which is the grid row minus 1 because of the header.
        EXPECT_EQ(browser.IsHeading(r), r == 1 || r == 6) << r;
        EXPECT_EQ(browser.SG->columnSpan(r - 1, 0), browser.IsHeading(r) ? 2 : 1) << r;
    }
    // The grid's header keeps the texts of the one-shape list.
    EXPECT_EQ(browser.Cell(0, 0), "Field Name");

    // A pick with one hit leaves no heading of the last behind; none is the empty state.
    browser.FillHits({TwoLayersOfHits().back()});
    // One hit gives its heading, one field and the header, so 3 rows, and row 2 is a plain field
    // row.
    EXPECT_EQ(browser.RowCount(), 3);
    EXPECT_FALSE(browser.IsHeading(2));
    EXPECT_EQ(browser.SG->columnSpan(1, 0), 1);
    // An empty hit list gives the "N/A" empty state, unlike FillSG({}), which gives blank cells.
    browser.FillHits({});
    EXPECT_EQ(browser.RowCount(), 2);
    EXPECT_EQ(browser.Cell(0, 1), "N/A");
    EXPECT_EQ(browser.Cell(1, 1), "N/A");
}

// The clipboard is set to "before" first, so a Ctrl+C that copies nothing shows up as a failure.
TEST(TShapeBrowserFormTest, CtrlCCopiesTheSelectedCellsAsTabSeparatedText) {
    FillLayerCatalogue();
    TShapeBrowserForm browser;
    browser.FillHits(TwoLayersOfHits());
    browser.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&browser));
    QApplication::clipboard()->setText("before");

    // The user drags from the first NAME over the first value below it, then presses Ctrl+C.
    const auto centre = [&](int row, int column) {
        // Turns a grid row, counted with the header as row 0, into model row row - 1.
        return browser.SG->visualRect(browser.SG->model()->index(row - 1, column)).center();
    };
    // A click and then a Shift+click select the rectangle between the two cells.
    QTest::mouseClick(browser.SG->viewport(), Qt::LeftButton, {}, centre(2, 0));
    QTest::mouseClick(browser.SG->viewport(), Qt::LeftButton, Qt::ShiftModifier, centre(3, 1));
    QTest::keyClick(browser.SG, Qt::Key_C, Qt::ControlModifier);
    // Cells of a row are joined by a tab, and rows by a newline.
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8("NAME\tDo\u00F1a Ana\nFIPS\t013"));

    // A heading copies once, and a single value alone.
    QTest::mouseClick(browser.SG->viewport(), Qt::LeftButton, {}, centre(6, 0));
    QTest::mouseClick(browser.SG->viewport(), Qt::LeftButton, Qt::ShiftModifier, centre(7, 1));
    QTest::keyClick(browser.SG, Qt::Key_C, Qt::ControlModifier);
    // The spanning heading is copied once, with no tab, and is followed by the field row under it.
    EXPECT_EQ(QApplication::clipboard()->text(),
              QString::fromUtf8("Roads \u2014 Do\u00F1a Ana (35:013)\nFENAME\tMain"));
    QTest::mouseClick(browser.SG->viewport(), Qt::LeftButton, {}, centre(5, 1));
    QTest::keyClick(browser.SG, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "051");
}

// Runs in a temporary configuration home, where ClosedByUser, read through the class rather than
// an instance, starts false.
TEST(TShapeBrowserFormTest, ClosingTheWindowIsRemembered) {
    Orvex::Test::TConfigHome home;
    TShapeBrowserForm browser;
    EXPECT_FALSE(TShapeBrowserForm::ClosedByUser());
    browser.show();
    // Hiding the window programmatically does not count as the user closing it.
    browser.hide();
    EXPECT_FALSE(TShapeBrowserForm::ClosedByUser()) << "only a close is the user's";
    browser.show();
    browser.close();
    EXPECT_FALSE(browser.isVisible());
    EXPECT_TRUE(TShapeBrowserForm::ClosedByUser());
}

}  // namespace
}  // namespace Orvex
