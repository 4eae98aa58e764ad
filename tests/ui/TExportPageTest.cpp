#include <gtest/gtest.h>

#include <QMetaObject>
#include <QSignalSpy>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "TUiFixture.h"
#include "app/C_Global.h"
#include "ui/TExportPage.h"
#include "ui/TMainForm.h"
#include "ui/TOptionsPage.h"

namespace Orvex {
namespace {

using Orvex::Test::TFormHarness;
using Orvex::Test::TTempDir;
using Orvex::Test::TUiProgramDir;
namespace fs = std::filesystem;
using TPage = TExportPage;

const std::string DonaAna =
    "Do\xC3\xB1"
    "a Ana";

std::string Cell(const TExportPage& page, int column, int row) { return page.Cells(column, row).toStdString(); }

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every file below a directory, relative to it.
std::vector<std::string> FilesBelow(const fs::path& dir) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), dir).string());
    std::sort(files.begin(), files.end());
    return files;
}

// The main window on the export page with only the given layers shown,
// chosen with the layer grid's buttons and boxes, and the given counties
// ticked in the selector.
class TExportTest : public ::testing::Test {
protected:
    void Start(const fs::path& program) {
        h = std::make_unique<TFormHarness>(program);
        h->ShowPage(TMainForm::ExportPage);
    }
    void ShowLayers(std::initializer_list<const char*> abrevs) const {
        h->Form->SG->LayerSGClearBtn->click();
        for (const char* abrev : abrevs) h->ClickShow(abrev);
    }
    void Tick(std::initializer_list<const char*> counties) const {
        for (const char* county : counties) h->ClickTick(h->Node(county));
    }
    // The naming used below: prefix "T", state code, county FIPS, long names.
    void SetNaming(const QString& prefix) const {
        TOptionsPage& options = *h->Form->OptionTS;
        options.AddPrefixEB->setText(prefix);
        for (QCheckBox* box :
             {static_cast<QCheckBox*>(options.AddYearCB), static_cast<QCheckBox*>(options.AddEditionCB),
              static_cast<QCheckBox*>(options.UseStateFIPSCB), static_cast<QCheckBox*>(options.UseStateNameCB),
              static_cast<QCheckBox*>(options.UseLayerAbrevCB)})
            box->setChecked(false);
        options.UseCountyFIPSCB->setChecked(true);
    }
    void Export() const {
        h->Form->ExportLayersTB->trigger();
        TFormHarness::Settle();
    }
    // Runs hook(k) before the k-th status message (from 1) reaches the
    // window, and after(k) once the window has handled it.
    void HookStatusMessages(std::function<void(int)> before, std::function<void(int)> after = {}) {
        TBrlMapWinGIS* engine = h->Form->Engine();
        auto handler = engine->OnMapStatusMessage;
        engine->OnMapStatusMessage = [handler, before, after, count = 0](
                                         TBrlMapWinGIS& sender, const std::string& a, const std::string& b,
                                         const std::string& c, const std::string& d, const std::string& e) mutable {
            ++count;
            if (before) before(count);
            handler(sender, a, b, c, d, e);
            if (after) after(count);
        };
    }
    // Posts work that the window receives the next time it lets messages run.
    void Post(std::function<void()> work) const {
        QMetaObject::invokeMethod(h->Form.get(), std::move(work), Qt::QueuedConnection);
    }
    [[nodiscard]] TExportPage& Page() const { return *h->Form->ExportShapeTS; }
    [[nodiscard]] fs::path CountyDir(const std::string& state, const std::string& county) const {
        return fs::path(ProgramDir) / "ShapeExport" / state / county;
    }

    std::unique_ptr<TFormHarness> h;
};

TEST_F(TExportTest, GridHasACountyRowHeadingAGroupOfLayerRowsPerTickedCounty) {
    TUiProgramDir program;
    Start(program.Path());
    TExportPage& page = Page();
    // The designed empty grid until the first change.
    EXPECT_EQ(page.RowCount(), 5);

    ShowLayers({"CTYCU", "LKA", "LPT"});
    // Layers shown, no county ticked: the header and one blank row.
    EXPECT_EQ(page.RowCount(), 2);

    Tick({"Delaware/Kent", "Delaware/New Castle"});
    ASSERT_EQ(page.RowCount(), 10);
    const std::vector<std::string> heads[] = {{"1", "Delaware", "10", "Kent", "001"},
                                              {"5", "Delaware", "10", "New Castle", "003"}};
    const std::vector<std::string> layers = {"Counties 2006", "Roads", "Landmark - Points"};
    for (int county = 0; county < 2; ++county) {
        const int head = 1 + county * 4;
        for (int column = 0; column <= 4; ++column)
            EXPECT_EQ(Cell(page, column, head), heads[county][static_cast<std::size_t>(column)]) << head;
        EXPECT_EQ(Cell(page, TPage::LayerColumn, head), "");
        EXPECT_FALSE(page.IsProgressCell(TPage::ProgressColumn, head));
        for (int i = 0; i < 3; ++i) {
            const int row = head + 1 + i;
            EXPECT_EQ(Cell(page, TPage::NumberColumn, row), "");
            EXPECT_EQ(Cell(page, TPage::StateNameColumn, row), "");
            EXPECT_EQ(Cell(page, TPage::LayerColumn, row), layers[static_cast<std::size_t>(i)]);
            EXPECT_TRUE(page.IsProgressCell(TPage::ProgressColumn, row));
            EXPECT_EQ(Cell(page, TPage::ProgressColumn, row), "0");
            EXPECT_EQ(Cell(page, TPage::KeyColumn, row), "Delaware@" + heads[county][3] + "@" + layers[i]);
            EXPECT_EQ(Cell(page, TPage::FileNameColumn, row), "");
        }
    }
    for (int column = 0; column < TPage::ColumnCount; ++column) EXPECT_EQ(Cell(page, column, 9), "");
    EXPECT_TRUE(page.SGE->isColumnHidden(TPage::KeyColumn));

    // County rows are slate grey with bold white text, but for the fixed cell;
    // layer rows keep the grid's colours.
    const auto look = [&page](int row, int column) {
        QBrush brush(Qt::white);
        QFont font;
        QColor text(Qt::black);
        page.SGEGetCellColor(row, column, brush, font, text);
        return std::tuple(brush.color(), font.bold(), text);
    };
    EXPECT_EQ(look(5, TPage::CountyNameColumn), std::tuple(QColor(119, 136, 153), true, QColor(Qt::white)));
    EXPECT_EQ(look(5, TPage::FileNameColumn), std::tuple(QColor(119, 136, 153), true, QColor(Qt::white)));
    EXPECT_EQ(look(5, TPage::NumberColumn), std::tuple(QColor(Qt::white), false, QColor(Qt::black)));
    EXPECT_EQ(look(6, TPage::LayerColumn), std::tuple(QColor(Qt::white), false, QColor(Qt::black)));
    EXPECT_EQ(look(0, TPage::StateNameColumn), std::tuple(QColor(Qt::white), false, QColor(Qt::black)));

    // Collapse and expand every group; a click on a county's fixed cell opens or closes its own.
    const auto shown = [&page] {
        std::string rows;
        for (int row = 1; row < page.RowCount(); ++row) rows += page.RowShown(row) ? '+' : '-';
        return rows;
    };
    EXPECT_EQ(shown(), "+++++++++");
    h->Form->ToolButtonClick(page.SGECollapseBtn);
    EXPECT_EQ(shown(), "+---+---+");
    QTest::mouseClick(page.SGE->viewport(), Qt::LeftButton, {},
                      page.SGE->visualItemRect(page.SGE->item(4, TPage::NumberColumn)).center());
    EXPECT_EQ(shown(), "+---+++++");
    h->Form->ToolButtonClick(page.SGEExpandBtn);
    EXPECT_EQ(shown(), "+++++++++");

    // No layer shown: the header and one blank row, whatever is ticked.
    h->Form->SG->LayerSGClearBtn->click();
    EXPECT_EQ(page.RowCount(), 2);
    // Layers again, but the selector cleared.
    ShowLayers({"CTYCU"});
    EXPECT_EQ(page.RowCount(), 6);
    h->Form->SumLevClearBtn->click();
    EXPECT_EQ(page.RowCount(), 2);
}

TEST_F(TExportTest, ExportWritesTheFilesTheGridNamesAndReportsProgress) {
    TUiProgramDir program;
    Start(program.Path());
    ShowLayers({"CTYCU", "LKA", "META", "ALT"});
    Tick({"Delaware/Kent", ("New Mexico/" + DonaAna).c_str()});
    SetNaming("T");

    std::vector<std::pair<int, std::string>> status;
    HookStatusMessages({}, [&](int) {
        status.emplace_back(h->Form->SB->Progress(), h->Form->SB->Message().toStdString());
        EXPECT_TRUE(h->Form->StopTB->isVisible());
    });
    Export();

    EXPECT_TRUE(h->Messages.empty());
    // Eight steps (two counties, four layers); the share begun before each layer.
    EXPECT_EQ(status, (std::vector<std::pair<int, std::string>>{
                          {0, "Processing Layer Counties 2006 for Kent - Delaware"},
                          {12, "Processing Layer Roads for Kent - Delaware"},
                          {25, "Processing Layer FGDC Compliant Metadata for Kent - Delaware"},
                          {38, "Processing Layer Alternative Feature Names For Roads for Kent - Delaware"},
                          {50, "Processing Layer Counties 2006 for " + DonaAna + " - New Mexico"}}));

    // Each row with data shows 100 and the base name its files carry.
    const TExportPage& page = Page();
    EXPECT_EQ(Cell(page, TPage::FileNameColumn, 2), "T_DE_001_Counties 2006");
    EXPECT_EQ(Cell(page, TPage::FileNameColumn, 7), "T_NM_013_Counties 2006");
    std::vector<std::string> expected;
    for (int row = 1; row < page.RowCount(); ++row) {
        if (!page.IsProgressCell(TPage::ProgressColumn, row)) continue;
        const std::string name = Cell(page, TPage::FileNameColumn, row);
        const std::string key = Cell(page, TPage::KeyColumn, row);
        const std::string layer = Cell(page, TPage::LayerColumn, row);
        // Doña Ana has nothing but its county outline: its other rows stay empty.
        if (key.starts_with("New Mexico") && layer != "Counties 2006") {
            EXPECT_EQ(Cell(page, TPage::ProgressColumn, row), "0") << key;
            EXPECT_EQ(name, "") << key;
            continue;
        }
        EXPECT_EQ(Cell(page, TPage::ProgressColumn, row), "100") << key;
        const std::string dir = key.starts_with("Delaware") ? "Delaware/Kent/" : "New Mexico/" + DonaAna + "/";
        if (layer == "FGDC Compliant Metadata") {
            expected.push_back(dir + name + ".txt");
        } else if (layer.starts_with("Alternative")) {
            for (const char* ext : {".cpg", ".dbf"}) expected.push_back(dir + name + ext);
        } else {
            for (const char* ext : {".cpg", ".dbf", ".prj", ".shp", ".shx"}) expected.push_back(dir + name + ext);
        }
    }
    std::sort(expected.begin(), expected.end());
    // Exactly these: no stream or half-built file is left beside them.
    EXPECT_EQ(FilesBelow(fs::path(ProgramDir) / "ShapeExport"), expected);
    EXPECT_EQ(ReadFile(CountyDir("Delaware", "Kent") / "T_DE_001_FGDC Compliant Metadata.txt"), "Metadata\r\n");

    // The run has ended: Stop hidden, progress back to 0, and the status bar
    // says where the files are; the page opens that folder.
    EXPECT_FALSE(h->Form->StopTB->isVisible());
    EXPECT_EQ(h->Form->SB->Progress(), 0);
    EXPECT_TRUE(h->Form->SB->Message().contains(h->Form->ExportFolder()));
    Page().OpenFolderBtn->click();
    EXPECT_EQ(h->OpenedUrls,
              (std::vector<std::string>{QUrl::fromLocalFile(h->Form->ExportFolder()).toString().toStdString()}));
}

TEST_F(TExportTest, ARepeatedExportKeepsShapefileSetsAndRewritesTablesAndTexts) {
    TUiProgramDir program;
    Start(program.Path());
    ShowLayers({"CTYCU", "META", "ALT"});
    Tick({"Delaware/Kent"});
    SetNaming("");
    Export();
    const fs::path dir = CountyDir("Delaware", "Kent");
    const fs::path shp = dir / "DE_001_Counties 2006.shp";
    const fs::path dbf = dir / "DE_001_Alternative Feature Names For Roads.dbf";
    const fs::path txt = dir / "DE_001_FGDC Compliant Metadata.txt";
    const std::string dbfFirst = ReadFile(dbf);
    for (const fs::path& file : {shp, dbf, txt}) std::ofstream(file, std::ios::binary) << "stale";

    // A rebuild empties the rows; the second run fills them again.
    h->Form->DrawExportGrid();
    EXPECT_EQ(Cell(Page(), TPage::ProgressColumn, 2), "0");
    Export();
    EXPECT_TRUE(h->Messages.empty());
    for (int row = 2; row <= 4; ++row) {
        EXPECT_EQ(Cell(Page(), TPage::ProgressColumn, row), "100") << row;
        EXPECT_FALSE(Cell(Page(), TPage::FileNameColumn, row).empty()) << row;
    }
    EXPECT_EQ(ReadFile(shp), "stale");
    EXPECT_EQ(ReadFile(dbf), dbfFirst);
    EXPECT_EQ(ReadFile(txt), "Metadata\r\n");
}

TEST_F(TExportTest, ANewRunStartsFromAFreshGrid) {
    TUiProgramDir program;
    Start(program.Path());
    ShowLayers({"CTYCU", "LKA", "LPT"});
    Tick({"Delaware/Kent"});
    Export();
    ASSERT_EQ(Cell(Page(), TPage::ProgressColumn, 4), "100");

    std::vector<std::string> atFirstMessage;
    HookStatusMessages({}, [&](int count) {
        if (count != 1) return;
        for (int row = 2; row <= 4; ++row)
            atFirstMessage.push_back(Cell(Page(), TPage::ProgressColumn, row) + " " +
                                     Cell(Page(), TPage::FileNameColumn, row));
    });
    Export();
    EXPECT_EQ(atFirstMessage, (std::vector<std::string>{"0 ", "0 ", "0 "}));
    EXPECT_EQ(Cell(Page(), TPage::ProgressColumn, 4), "100");
}

TEST_F(TExportTest, StopDuringTheSecondOfThreeLayersFinishesItAndWritesNoMore) {
    TUiProgramDir program;
    Start(program.Path());
    ShowLayers({"CTYCU", "LKA", "LPT"});
    Tick({"Delaware/Kent"});
    SetNaming("");
    // Rows 2 to 4 (progress and name) as each status message has been handled.
    std::vector<std::vector<std::string>> rows;
    HookStatusMessages({}, [&](int count) {
        // Clicked while the second layer is being exported: the click waits
        // for the next time the window lets messages run.
        if (count == 2) Post([this] { h->Form->StopTB->trigger(); });
        std::vector<std::string> seen;
        for (int row = 2; row <= 4; ++row)
            seen.push_back(Cell(Page(), TPage::ProgressColumn, row) + " " + Cell(Page(), TPage::FileNameColumn, row));
        rows.push_back(seen);
    });
    Export();

    EXPECT_EQ(h->Messages, (std::vector<std::string>{"Cancelled by User"}));
    EXPECT_FALSE(StopRequested);
    // A row shows 100 and its name once its layer is written, not when it starts.
    EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{"0 ", "0 ", "0 "},
                                                           {"100 DE_001_Counties 2006", "0 ", "0 "},
                                                           {"100 DE_001_Counties 2006", "100 DE_001_Roads", "0 "}}));
    const fs::path dir = CountyDir("Delaware", "Kent");
    EXPECT_TRUE(fs::exists(dir / "DE_001_Counties 2006.shp"));
    EXPECT_TRUE(fs::exists(dir / "DE_001_Roads.shp"));
    EXPECT_TRUE(fs::exists(dir / "DE_001_Roads.dbf"));
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().string().find("Landmark"), std::string::npos) << entry.path();
    // The grid is rebuilt: nothing shows progress or a name.
    for (int row = 2; row <= 4; ++row) {
        EXPECT_EQ(Cell(Page(), TPage::ProgressColumn, row), "0");
        EXPECT_EQ(Cell(Page(), TPage::FileNameColumn, row), "");
    }
    EXPECT_FALSE(h->Form->StopTB->isVisible());
    EXPECT_EQ(h->Form->SB->Progress(), 0);
}

TEST_F(TExportTest, OptionsChangedDuringARunNameTheLayersStillToBeWritten) {
    TUiProgramDir program;
    Start(program.Path());
    ShowLayers({"CTYCU", "LKA", "LPT"});
    Tick({"Delaware/Kent"});
    SetNaming("A");
    HookStatusMessages([&](int count) {
        // The user edits the options while the second layer is announced.
        if (count == 2)
            Post([this] {
                QTest::keyClick(h->Form->OptionTS->AddPrefixEB, Qt::Key_Backspace);
                QTest::keyClicks(h->Form->OptionTS->AddPrefixEB, "B");
                h->Form->OptionTS->UseLayerAbrevCB->click();
            });
    });
    Export();

    EXPECT_TRUE(h->Messages.empty());
    const fs::path dir = CountyDir("Delaware", "Kent");
    const std::string names[] = {"A_DE_001_Counties 2006", "B_DE_001_LKA", "B_DE_001_LPT"};
    for (int i = 0; i < 3; ++i) {
        // The row names the set that was written for it.
        EXPECT_EQ(Cell(Page(), TPage::FileNameColumn, 2 + i), names[i]);
        EXPECT_TRUE(fs::exists(dir / (names[i] + ".shp"))) << names[i];
    }
    EXPECT_EQ(h->Form->OptionTS->SHPNameLabel->text(), "B_CA_97_BLK.shp");
}

TEST_F(TExportTest, AnImpossibleCountyNameEndsTheRunAtItsFirstLayerKeepingEarlierFiles) {
    TTempDir program;
    Orvex::Test::WriteProgramDir(program.Path(),
                                 {{{"10", "DE", "Delaware", "001", "Kent", {}}, -75.6, 39.0, true},
                                  {{"10", "DE", "Delaware", "005", "Sus/sex", {}}, -75.6, 38.6, false}},
                                 {"DE"});
    Start(program.Path());
    ShowLayers({"CTYCU", "ALT"});
    // The whole state: Kent, then the county whose name cannot be a folder.
    h->ClickTick(h->Node("Delaware"));
    SetNaming("");
    Export();

    const fs::path exportDir = fs::path(ProgramDir) / "ShapeExport";
    EXPECT_EQ(h->Messages,
              (std::vector<std::string>{"Cannot create file " + (exportDir / "Delaware/Sus/sex").string()}));
    EXPECT_EQ(
        FilesBelow(exportDir),
        (std::vector<std::string>{"Delaware/Kent/DE_001_Alternative Feature Names For Roads.cpg",
                                  "Delaware/Kent/DE_001_Alternative Feature Names For Roads.dbf",
                                  "Delaware/Kent/DE_001_Counties 2006.cpg", "Delaware/Kent/DE_001_Counties 2006.dbf",
                                  "Delaware/Kent/DE_001_Counties 2006.prj", "Delaware/Kent/DE_001_Counties 2006.shp",
                                  "Delaware/Kent/DE_001_Counties 2006.shx"}));
    EXPECT_FALSE(h->Form->StopTB->isVisible());
    EXPECT_EQ(h->Form->SB->Progress(), 0);
    EXPECT_EQ(h->Form->SB->Message(), "Failed: 1 of 2 counties exported");
}

TEST_F(TExportTest, ALayerThatCannotBeWrittenLeavesNothingHalfWritten) {
    TUiProgramDir program;
    Start(program.Path());
    ShowLayers({"CTYCU", "ALT"});
    Tick({"Delaware/Kent"});
    SetNaming("");
    // A folder where the table should go: the finished table cannot take its name.
    const fs::path dir = fs::path(ProgramDir) / "ShapeExport/Delaware/Kent";
    const fs::path blocked = dir / "DE_001_Alternative Feature Names For Roads.dbf";
    fs::create_directories(blocked);
    Export();

    EXPECT_EQ(h->Messages, (std::vector<std::string>{"Cannot create file " + blocked.string() + ": Is a directory"}));
    // The grid tells the written layer from the failed one.
    EXPECT_EQ(Cell(Page(), TPage::ProgressColumn, 2), "100");
    EXPECT_EQ(Cell(Page(), TPage::FileNameColumn, 2), "DE_001_Counties 2006");
    EXPECT_EQ(Cell(Page(), TPage::ProgressColumn, 3), "Failed");
    EXPECT_EQ(Cell(Page(), TPage::FileNameColumn, 3), "");
    std::vector<std::string> files = FilesBelow(dir);
    for (const std::string& file : files) {
        EXPECT_EQ(file.find("partial"), std::string::npos) << file;
        EXPECT_FALSE(file.ends_with(".dbz") || file.ends_with(".shz")) << file;
    }
    EXPECT_TRUE(fs::exists(dir / "DE_001_Counties 2006.shp"));
}

}  // namespace
}  // namespace Orvex
