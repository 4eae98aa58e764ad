// The export folder as the user sees it: choosing it on the export page,
// opening it, the advice an export error gives about it, and the status line
// after a run that did not finish.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLabel>
#include <QMessageBox>
#include <QMetaObject>
#include <QTimer>
#include <cstring>
#include <fstream>

#include "TUiFixture.h"
#include "app/C_Global.h"
#include "app/DataSet.h"
#include "ui/ExportFolderChecks.h"
#include "ui/TExportPage.h"
#include "ui/TMainForm.h"

namespace Orvex {
namespace {

using Orvex::Test::TFormHarness;
using Orvex::Test::TTempDir;
using Orvex::Test::TUiProgramDir;
namespace fs = std::filesystem;
using TPage = TExportPage;

// The advice line that follows an export error about the export folder, after a blank line; the
// broken-folder and advice tests both expect it as the error's suffix.
constexpr const char* ChooseAnother = "Choose another export folder on the Export page.";

// Lists only regular files, so folders are not counted. Paths are relative to dir and sorted so
// that comparisons do not depend on iteration order. With CTYCU alone each county gives five
// files, so one county is 5 and two are 10. The iterator throws if dir does not exist.
std::vector<std::string> FilesBelow(const fs::path& dir) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), dir).string());
    std::sort(files.begin(), files.end());
    return files;
}

// The main window on the export page of a program directory with its own
// settings home, the county outlines shown, and hooks on the status messages.
class TExportFolderTest : public ::testing::Test {
protected:
    // ConfigHome points at this fixture's own settings folder, so a second Start in the same test
    // reads back what the first one saved. Only CTYCU is shown, so each ticked county takes a head
    // row and one layer row: county one's layer is row 2 and county two's is row 4.
    void Start(TFormHarness::TOptions options = {}) {
        options.ConfigHome = config.Path();
        h = std::make_unique<TFormHarness>(program.Path(), options);
        h->ShowPage(TMainForm::ExportPage);
        h->Form->SG->LayerSGClearBtn->click();
        h->ClickShow("CTYCU");
        // Runs AtStatus(k) before the k-th status message of a run reaches the window.
        TBrlMapWinGIS* engine = h->Form->Engine();
        // The window's own handler is kept and called after the hook, so AtStatus(k) can change
        // the folder or post work before the k-th message is handled. A fresh window after
        // h.reset() gets a fresh wrapper.
        auto handler = engine->OnMapStatusMessage;
        engine->OnMapStatusMessage = [this, handler](TBrlMapWinGIS& sender, const std::string& a, const std::string& b,
                                                     const std::string& c, const std::string& d, const std::string& e) {
            ++statusCount;
            // AtStatus may be empty; then the hook only counts.
            if (AtStatus) AtStatus(statusCount);
            handler(sender, a, b, c, d, e);
        };
    }
    void Tick(std::initializer_list<const char*> counties) const {
        for (const char* county : counties) h->ClickTick(h->Node(county));
    }
    void Export() {
        // Reset so that AtStatus(1) means the first message of this run, not a count carried over
        // from an earlier run.
        statusCount = 0;
        h->Form->ExportLayersTB->trigger();
        // Settle lets the run and any posted work finish before the test checks anything.
        TFormHarness::Settle();
    }
    void ClickExportTo() const {
        QTest::mouseClick(h->Form->ExportShapeTS->ExportToBtn, Qt::LeftButton);
        TFormHarness::Settle();
    }
    // The work is queued, so it runs only when the window next lets messages run. From inside a
    // status hook that is during the run, not at once.
    void Post(std::function<void()> work) const {
        QMetaObject::invokeMethod(h->Form.get(), std::move(work), Qt::QueuedConnection);
    }
    [[nodiscard]] std::string Folder() const { return h->Form->ExportFolder().toStdString(); }
    [[nodiscard]] std::string Status() const { return h->Form->SB->Message().toStdString(); }

    TUiProgramDir program;
    TTempDir config;
    std::unique_ptr<TFormHarness> h;
    // Empty until a test sets it. It is reset by neither Start nor Export, so a hook stays in
    // place for later runs in the same test.
    std::function<void(int)> AtStatus;
    int statusCount = 0;
};

TEST_F(TExportFolderTest, ExportToChoosesWhereTheNextExportGoesAndIsKeptAcrossARestart) {
    TTempDir target;
    Start();
    Tick({"Delaware/Kent"});
    const std::string first = Folder();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(h->Form->ExportShapeTS->ShownExportFolder().toStdString(), first);

    // Cancelled: nothing changes.
    ClickExportTo();
    // No answer is queued, so the chooser is cancelled. It still records the folder it opened on.
    EXPECT_EQ(h->FolderChooserStarts, std::vector<std::string>{first});
    EXPECT_EQ(Folder(), first);

    h->FolderAnswers = {QString::fromStdString(target.Path().string())};
    ClickExportTo();
    EXPECT_TRUE(h->Messages.empty());
    EXPECT_EQ(Folder(), target.Path().string());
    // The global ExportDir keeps a trailing slash, while Folder() has none.
    EXPECT_EQ(ExportDir, target.Path().string() + "/");
    EXPECT_EQ(h->Form->ExportShapeTS->ShownExportFolder().toStdString(), target.Path().string());
    // The chooser opens on the folder in use.
    EXPECT_EQ(h->FolderChooserStarts.back(), first);

    Export();
    EXPECT_TRUE(h->Messages.empty());
    // Five files: the one CTYCU set (cpg, dbf, prj, shp, shx) for Kent.
    EXPECT_EQ(FilesBelow(target.Path()).size(), 5u);
    EXPECT_TRUE(fs::exists(target.Path() / "Delaware/Kent"));
    EXPECT_TRUE(Status().find(target.Path().string()) != std::string::npos) << Status();

    // A new start with the same settings home exports there again.
    h.reset();
    Start();
    EXPECT_EQ(Folder(), target.Path().string());
    EXPECT_EQ(h->Form->ExportShapeTS->ShownExportFolder().toStdString(), target.Path().string());
}

TEST_F(TExportFolderTest, AFolderThatCannotBeWrittenIntoIsRefusedWithItsReasonAndChangesNothing) {
    TTempDir places;
    const fs::path file = places.Path() / "a-file";
    std::ofstream(file) << "x";
    const fs::path readOnly = places.Path() / "read-only";
    fs::create_directories(readOnly);
    // Read and enter only, no write, so creating anything inside fails with EACCES.
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
    struct TCase {
        fs::path Folder;
        int Reason;
        bool NeedsUser;  // root writes anywhere
    };
    const TCase cases[] = {
        {file / "below", ENOTDIR, false},
        {file, ENOTDIR, false},
        {places.Path() / "gone", ENOENT, false},
        {readOnly, EACCES, true},
    };
    Start();
    const std::string first = Folder();
    for (const TCase& c : cases) {
        // Root ignores permission bits, so the read-only case would not fail for it.
        if (c.NeedsUser && ::geteuid() == 0) continue;
        h->Messages.clear();
        h->FolderAnswers = {QString::fromStdString(c.Folder.string())};
        ClickExportTo();
        EXPECT_EQ(h->Messages, std::vector<std::string>{"Cannot write into " + c.Folder.string() + ": " +
                                                        std::strerror(c.Reason) + ". Choose another export folder."});
        EXPECT_EQ(Folder(), first);
        EXPECT_EQ(h->Form->ExportShapeTS->ShownExportFolder().toStdString(), first);
        // The refused folder is never saved as the chosen export path.
        EXPECT_EQ(LoadChosenPlaces().ExportPath, "") << c.Folder;
    }
    // Restores owner rights on the read-only folder before the temporary folder goes away.
    fs::permissions(readOnly, fs::perms::owner_all);
}

TEST_F(TExportFolderTest, TheChooserIsModalAndCannotBeOpenedDuringAnExport) {
    TTempDir target;
    Start();
    Tick({"Delaware/Kent", "Delaware/New Castle"});
    // While the chooser is up the user presses Export: it waits for the choice.
    h->FolderAnswers = {QString::fromStdString(target.Path().string())};
    // The harness calls this while the chooser is open, so Export is pressed mid-choice. Ten files
    // below target show that the run waited and then used the new folder for both counties.
    h->WhileBoxOpen = [this](const std::string& box) {
        if (box == TFormHarness::FolderChooserName) h->Form->ExportLayersTB->trigger();
    };
    ClickExportTo();
    TFormHarness::Settle();
    EXPECT_EQ(FilesBelow(target.Path()).size(), 10u);

    // During a run the button does nothing.
    h->WhileBoxOpen = {};
    AtStatus = [this](int k) {
        // The click is posted at the run's first message, so it arrives during the export. The
        // chooser count staying at 1 shows it was ignored.
        if (k == 1) Post([this] { QTest::mouseClick(h->Form->ExportShapeTS->ExportToBtn, Qt::LeftButton); });
    };
    Export();
    EXPECT_EQ(h->FolderChooserStarts.size(), 1u);
    EXPECT_TRUE(h->Form->ExportShapeTS->ExportToBtn->isEnabled());
}

TEST_F(TExportFolderTest, OpenExportFolderTellsThePathWhenNoFileManagerOpensIt) {
    Start();
    // With no folder on disk the button reports that nothing has been exported yet, instead of
    // trying to open it.
    fs::remove_all(Folder());
    h->Form->ExportShapeTS->OpenFolderBtn->click();
    EXPECT_EQ(h->Messages, std::vector<std::string>{"No shapefiles have been exported yet"});

    fs::create_directories(Folder());
    h->Messages.clear();
    // The harness refuses the open request. The URL is still recorded, and the box then gives the
    // path as text.
    h->DesktopOpens = false;
    h->Form->ExportShapeTS->OpenFolderBtn->click();
    EXPECT_EQ(h->OpenedUrls,
              std::vector<std::string>{QUrl::fromLocalFile(h->Form->ExportFolder()).toString().toStdString()});
    EXPECT_EQ(h->Messages,
              std::vector<std::string>{"No file manager could open the export folder. Its path is:\n" + Folder()});
}

// A box's text can be selected and copied: the path, the error.
TEST_F(TExportFolderTest, TheBoxLetsTheUserCopyThePath) {
    TFormHarness::TOptions options;
    // Real QMessageBox windows, so their text flags can be read.
    options.RealMessageBoxes = true;
    Start(options);
    h->DesktopOpens = false;
    QString text;
    Qt::TextInteractionFlags flags;
    QTimer answer;
    answer.setInterval(10);
    // Polls every 10 ms for the modal box, records its text and flags, and accepts it so the click
    // can return.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        text = box->text();
        flags = box->textInteractionFlags();
        box->accept();
    });
    answer.start();
    h->Form->ExportShapeTS->OpenFolderBtn->click();
    answer.stop();
    EXPECT_TRUE(text.endsWith("\n" + h->Form->ExportFolder())) << text.toStdString();
    EXPECT_TRUE(flags.testFlag(Qt::TextSelectableByMouse));
}

// What happens to the export folder before the run (At 0) or at its At-th
// status message, and the reason the engine gives for it.
struct TBrokenFolderCase {
    const char* Name;
    // 0 breaks the folder before the run; k breaks it just before the k-th status message.
    int At;
    std::function<void(const fs::path& exportDir)> Break;
    // The path the error names, relative to the export folder.
    fs::path Failing;  // below the export folder; empty: the folder itself
    int Reason;
    // The count expected in the "Failed: n of 2" status.
    int CountiesDone;
    bool NeedsUser;  // root writes anywhere
};

void ReplaceByFile(const fs::path& path) {
    fs::remove_all(path);
    std::ofstream(path) << "x";
}

TEST_F(TExportFolderTest, ABrokenExportFolderSaysWhatFailedWhyAndWhatToDo) {
    const TBrokenFolderCase cases[] = {
        {"export folder replaced by a file", 0, ReplaceByFile, "", ENOTDIR, 0, false},
        {"state folder replaced by a file", 2, [](const fs::path& dir) { ReplaceByFile(dir / "Delaware"); }, "Delaware",
         ENOTDIR, 1, false},
        {"export folder gone", 2, [](const fs::path& dir) { fs::remove_all(dir); }, "Delaware", ENOENT, 1, false},
        {"state folder made read-only", 2,
         [](const fs::path& dir) { fs::permissions(dir / "Delaware", fs::perms::owner_read | fs::perms::owner_exec); },
         "Delaware/New Castle", EACCES, 1, true},
    };
    Start();
    Tick({"Delaware/Kent", "Delaware/New Castle"});
    for (const TBrokenFolderCase& c : cases) {
        if (c.NeedsUser && ::geteuid() == 0) continue;
        const fs::path dir = Folder();
        fs::create_directories(dir);
        h->Messages.clear();
        // At 0 breaks now; the hook below never fires for it because counting starts at 1.
        if (c.At == 0) c.Break(dir);
        // Captures c by reference; it lives until the end of this iteration, which covers the run.
        AtStatus = [&](int k) {
            if (k == c.At) c.Break(dir);
        };
        Export();
        // For example, "export folder gone" names dir/Delaware, since the state folder is what the
        // engine tries to create.
        const fs::path failing = c.Failing.empty() ? dir : dir / c.Failing;
        const std::string error = "Cannot create file " + failing.string() + ": " + std::strerror(c.Reason);
        EXPECT_EQ(h->Messages, std::vector<std::string>{error + "\n\n" + ChooseAnother}) << c.Name;
        EXPECT_EQ(Status(), "Failed: " + std::to_string(c.CountiesDone) + " of 2 counties exported") << c.Name;
        EXPECT_EQ(h->Form->SB->Progress(), 0);
        if (c.CountiesDone == 1) {
            // Row 2 is Kent's layer, finished before the break; row 4 is New Castle's, which
            // failed.
            EXPECT_EQ(h->Form->ExportShapeTS->Cells(TPage::ProgressColumn, 2).toStdString(), "100") << c.Name;
            EXPECT_EQ(h->Form->ExportShapeTS->Cells(TPage::ProgressColumn, 4).toStdString(), TPage::FailedText)
                << c.Name;
        }
        // Deleting inside a directory needs write rights on it, so the read-only state folder is
        // opened up before removal.
        if (fs::is_directory(dir / "Delaware")) fs::permissions(dir / "Delaware", fs::perms::owner_all);
        fs::remove_all(dir);
    }
}

TEST(TExportFailureAdviceTest, AdvisesOnlyWhereAnotherFolderOrSpaceHelps) {
    // The same error strings are also checked against the folder without its trailing slash;
    // advice must not depend on it.
    const fs::path exportDir = "/home/u/ShapeExport/";
    struct TCase {
        std::string Error;
        std::string Advice;
    };
    const std::string space = "Free some space or choose another export folder on the Export page.";
    // The sorted error lists the advice cases; paths such as ShapeExport2 share the folder's text
    // but not its path components, so they get no advice.
    const TCase cases[] = {
        {"Cannot create file /home/u/ShapeExport/D/K/a.shp: Permission denied", ChooseAnother},
        {"Cannot create file /home/u/ShapeExport: Read-only file system", ChooseAnother},
        {"Cannot create file /home/u/ShapeExport/D: No such file or directory", ChooseAnother},
        {"Cannot create file /home/u/ShapeExport/D: Not a directory", ChooseAnother},
        {"Cannot write file /home/u/ShapeExport/D/K/a: b.dbf: No space left on device", space},
        {"Cannot create file /home/u/ShapeExport/D/K/a.shp: Disk quota exceeded", space},
        // Nothing another folder would change.
        {"Cannot create file /home/u/ShapeExport/D/K/a.dbf: Is a directory", ""},
        {"Cannot create file /home/u/ShapeExport/D/Sus/sex", ""},
        {"The SHPDATA data of Kent (10:001) is damaged: block 2: Permission denied", ""},
        // Not under the export folder.
        {"Cannot create file /home/u/ShapeExport2/a.shp: Permission denied", ""},
        {"Cannot create file /home/u/.cache/orvex/Scratch/a.shp: No space left on device", ""},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(ExportFailureAdvice(c.Error, exportDir), c.Advice) << c.Error;
        EXPECT_EQ(ExportFailureAdvice(c.Error, "/home/u/ShapeExport"), c.Advice) << c.Error;
    }
    // The advice is appended after a blank line only when there is some; case 6 ("Is a directory")
    // comes back unchanged.
    EXPECT_EQ(ExportFailureText(cases[0].Error, exportDir), cases[0].Error + "\n\n" + ChooseAnother);
    EXPECT_EQ(ExportFailureText(cases[6].Error, exportDir), cases[6].Error);
}

TEST_F(TExportFolderTest, AStoppedExportNeverLooksFinished) {
    TFormHarness::TOptions options;
    // Boxes open while the window is still running its event loop, so WhileBoxOpen sees the state
    // at that moment.
    options.NestedBoxes = true;
    Start(options);
    Tick({"Delaware/Kent", "Delaware/New Castle", "Delaware/Sussex"});
    // Stop clicked while New Castle is exported: Kent is done.
    AtStatus = [this](int k) {
        // Message 2 announces New Castle, so Kent alone is done: 1 of 3.
        if (k == 2) Post([this] { h->Form->StopTB->trigger(); });
    };
    std::string duringBox;
    int progressDuringBox = -1;
    // Records the status and progress while the "Cancelled by User" box is up, to show they are
    // final before it appears.
    h->WhileBoxOpen = [&](const std::string&) {
        duringBox = Status();
        progressDuringBox = h->Form->SB->Progress();
    };
    Export();
    EXPECT_EQ(h->Messages, std::vector<std::string>{"Cancelled by User"});
    EXPECT_EQ(Status(), "Stopped: 1 of 3 counties exported");
    EXPECT_EQ(h->Form->SB->Progress(), 0);
    // Also while the box is up.
    EXPECT_EQ(duringBox, "Stopped: 1 of 3 counties exported");
    EXPECT_EQ(progressDuringBox, 0);
}

TEST_F(TExportFolderTest, ADrawingStoppedOrFailedSaysSo) {
    Start();
    // Ticked away from the map; the drawing runs on return to it.
    Tick({"Delaware/Kent", "Delaware/New Castle", "New Mexico/Bernalillo"});
    AtStatus = [this](int k) {
        // Stop at the third county's message: two of three drawn.
        if (k == 3) Post([this] { h->Form->StopTB->trigger(); });
    };
    // Set by hand because this run starts from ShowPage, not Export.
    statusCount = 0;
    h->ShowPage(TMainForm::MapsPage);
    TFormHarness::Settle();
    EXPECT_EQ(Status(), "Stopped: 2 of 3 counties drawn");
    EXPECT_EQ(h->Form->SB->Progress(), 0);

    // New Mexico's database goes away while Delaware is drawn.
    AtStatus = [this](int k) {
        // Removed while Delaware is drawn, so New Mexico fails when its turn comes.
        if (k == 1) fs::remove(program.Path() / "Data/NM_06FE.FDB");
    };
    statusCount = 0;
    h->ShowPage(TMainForm::ExportPage);
    // Forces a new drawing when the maps page is shown again.
    RedrawPending = true;
    h->ShowPage(TMainForm::MapsPage);
    TFormHarness::Settle();
    EXPECT_EQ(Status(), "Failed: 2 of 3 counties drawn");
    EXPECT_EQ(h->Messages.size(), 1u);
    EXPECT_EQ(h->Form->SB->Progress(), 0);
}

}  // namespace
}  // namespace Orvex
