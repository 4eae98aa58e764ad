// The viewer's data sets: which one a start opens, Open Data Set while the
// program runs, where the draw cache lies when the data set is not the
// program's own folder, the counties asked for on the command line, and the
// close on a termination signal.
#include <gtest/gtest.h>
#include <signal.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "TTestServer.h"
#include "TUiFixture.h"
#include "app/DataSet.h"
#include "app/Settings.h"
#include "app/TSettingsKey.h"
#include "app/ViewerSettings.h"
#include "ui/TExportPage.h"
#include "ui/TMainForm.h"

namespace Orvex {
namespace {

using Orvex::Test::ShowOnly;
using Orvex::Test::TFormHarness;
using Orvex::Test::TScopedConfigHome;
using Orvex::Test::TScopedEnvironment;
using Orvex::Test::TTempDir;
using Orvex::Test::TUiProgramDir;
namespace fs = std::filesystem;

// An installed program's tree: <prefix>/bin is the program folder (the login
// file, no data set), and <prefix>/share/orvex/sample the sample data set
// when there is one.
class TInstalledTree {
public:
    // The temporary TUiProgramDir is only a source: bin gets just its Database.reg and no
    // Orvex.sct, so bin alone is never a data set. With a sample, the whole set is copied
    // recursively into Sample(), and the copies outlive the temporary.
    explicit TInstalledTree(bool withSample) {
        const TUiProgramDir set;
        fs::create_directories(Bin());
        fs::copy_file(set.Path() / "Database.reg", Bin() / "Database.reg");
        if (withSample) {
            fs::create_directories(Sample());
            fs::copy(set.Path(), Sample(), fs::copy_options::recursive);
        }
    }
    // Both paths lie under prefix, so the whole tree goes away with this object; the help test
    // takes Sample().parent_path(), which is share/orvex.
    [[nodiscard]] fs::path Bin() const { return prefix.Path() / "bin"; }
    [[nodiscard]] fs::path Sample() const { return prefix.Path() / "share" / "orvex" / "sample"; }

private:
    // prefix is a member, so it exists before the constructor body runs and Bin() and Sample() can
    // be used there.
    TTempDir prefix;
};

// A data set of the sample counties whose Data/ holds only New Mexico.
class TNewMexicoSet : public TUiProgramDir {
public:
    // With DE_06FE.FDB removed only NM_06FE.FDB is left, which is why the tests expect the labels
    // {"New Mexico"} for this set.
    TNewMexicoSet() { fs::remove(Path() / "Data" / "DE_06FE.FDB"); }
};

// Returns an empty list when the model has no root yet, for example when no data set could be
// opened. Otherwise it returns one label per top-level node, in tree order and converted from
// Cp1252 to UTF-8, so tests can compare against an ordered list.
std::vector<std::string> StateLabels(TFormHarness& h) {
    std::vector<std::string> labels;
    if (!h.Form->SumLevModel->Root()) return labels;
    for (std::size_t i = 0; i < h.Root().ChildCount(); ++i)
        labels.push_back(Cp1252ToUtf8(h.Root().Child(i).Text(LabelTLC)));
    return labels;
}

// The ordinary files directly in a folder.
std::vector<std::string> PlainFiles(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code error;
    // The error_code form makes a missing folder (such as a scratch folder erased on close) yield
    // an empty list instead of throwing. The loop is not recursive, and subfolders are not
    // counted.
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file()) names.push_back(it->path().filename().string());
    return names;
}

// Every entry below a folder with its size and time of change: a file made
// and removed again still changes its folder's time. The state databases
// are the database engine's to open (it updates their header page when it
// attaches): their names and sizes are compared, not their times.
std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> Snapshot(const fs::path& dir) {
    std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> entries;
    // The "." entry records the folder's own time of change, so a file that was created and
    // removed again still makes two snapshots differ.
    entries["."] = {0, fs::last_write_time(dir)};
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        // Only the extension ".FDB", in that case, marks a state database whose time is blanked.
        const bool database = entry.path().extension() == ".FDB";
        // Entries that are not regular files get size 0. A database gets a default-constructed
        // time, so only its name and size take part in the comparison. Unlike PlainFiles, this
        // iterator throws if the folder cannot be read.
        entries[fs::relative(entry.path(), dir).string()] = {entry.is_regular_file() ? entry.file_size() : 0,
                                                             database ? fs::file_time_type() : entry.last_write_time()};
    }
    return entries;
}

// True as soon as any row of the export page is a county row; a page with no rows gives false.
bool HasCountyRow(const TExportPage* page) {
    for (int row = 0; row < page->RowCount(); ++row)
        if (page->IsCountyRow(row)) return true;
    return false;
}

// The folder chooser's answer of a folder.
std::optional<QString> Answer(const fs::path& folder) { return QString::fromStdString(folder.string()); }

// ScratchDir and DataDir hold their folders with a trailing "/", so an expected path must be built
// the same way, for example "<program>/Scratch/".
std::string WithSeparator(const fs::path& dir) { return dir.string() + "/"; }

// ---------------------------------------------------------------------------
// Start rules

TEST(TDataSetStartTest, TheProgramFolderThatHoldsTheTreeIsTheDataSetAndKeepsItsCacheInside) {
    TUiProgramDir program;
    TTempDir config;
    {
        // Another data set chosen before does not win over the program's own folder.
        TNewMexicoSet other;
        TScopedConfigHome scoped(config.Path());
        // The choice is stored under the test's own config home, which is the same one the harness
        // below reads.
        RememberDataSet(other.Path());
    }
    // The same config home makes the remembered choice visible to this start, so the assertions
    // show that the program's own folder wins over it.
    TFormHarness h(program.Path(), {.ConfigHome = config.Path()});
    EXPECT_TRUE(h.Messages.empty());
    EXPECT_EQ(h.Form->DataSetFolder().toStdString(), program.Path().string());
    EXPECT_EQ(h.Form->SumLevTitlePanel->toolTip().toStdString(), program.Path().string());
    EXPECT_EQ(StateLabels(h), (std::vector<std::string>{"Delaware", "New Mexico"}));
    // Because the data set is the program's folder, its cache is the Scratch folder inside it.
    EXPECT_EQ(ScratchDir, WithSeparator(program.Path() / "Scratch"));
}

TEST(TDataSetStartTest, AnInstalledProgramOpensTheChosenSetElseTheSampleAndSaysWhenTheChosenOneIsGone) {
    TInstalledTree installed(true);
    TTempDir config;
    // The set is held in an optional, built in place, so it can be destroyed between the two
    // starts with reset().
    std::optional<TNewMexicoSet> chosen(std::in_place);
    // The path is kept because chosen->Path() cannot be asked once the set has been reset.
    const fs::path chosenPath = chosen->Path();
    {
        TScopedConfigHome scoped(config.Path());
        RememberDataSet(chosenPath);
    }
    {
        TFormHarness h(installed.Bin(), {.ConfigHome = config.Path()});
        EXPECT_TRUE(h.Messages.empty());
        EXPECT_EQ(h.Form->DataSetFolder().toStdString(), chosenPath.string());
        EXPECT_EQ(StateLabels(h), (std::vector<std::string>{"New Mexico"}));
        // Closing the first window lets its close run before the second harness starts on the same
        // config home.
        h.Form->close();
    }
    // The remembered set's folder is destroyed here, so the second start finds its choice gone.
    chosen.reset();
    TFormHarness h(installed.Bin(), {.ConfigHome = config.Path()});
    // No box: the sample set is open, and the status bar says what became of the chosen one.
    EXPECT_TRUE(h.Messages.empty());
    EXPECT_EQ(h.Form->DataSetFolder().toStdString(), installed.Sample().string());
    EXPECT_EQ(StateLabels(h), (std::vector<std::string>{"Delaware", "New Mexico"}));
    // The status bar must name the path of the vanished set; its text is printed if the check
    // fails.
    EXPECT_TRUE(h.Form->SB->Message().contains(QString::fromStdString(chosenPath.string())))
        << h.Form->SB->Message().toStdString();
    // A missing chosen set is not a failed start: the program still starts completely, on the
    // sample set.
    EXPECT_TRUE(h.Form->StartedCompletely());
}

TEST(TDataSetStartTest, AnInstalledProgramShowsTheInstalledHelpPage) {
    TInstalledTree installed(true);
    // The help page sits in share/orvex, next to the sample folder rather than inside it.
    const fs::path help = installed.Sample().parent_path() / "help.html";
    Orvex::Test::WriteText(help, "<html><body>Installed help</body></html>");
    TTempDir config;
    TFormHarness h(installed.Bin(), {.ConfigHome = config.Path()});
    // The help view's source must be this file as a local URL, and its text must be the written
    // page.
    EXPECT_EQ(h.Form->WS->source(), QUrl::fromLocalFile(QString::fromStdString(help.string())));
    EXPECT_TRUE(h.Form->WS->toPlainText().contains("Installed help"));
}

TEST(TDataSetStartTest, NoDataSetAnywhereIsOneBoxThenAWindowThatOpensOne) {
    TInstalledTree installed(false);
    // No ConfigHome is passed here, and the tree has no sample, so no data set can be found.
    TFormHarness h(installed.Bin());
    // Exactly one box is shown, and it carries the hint for choosing a data set instead of the "No
    // Database found" or "Cannot" messages.
    ASSERT_EQ(h.Messages.size(), 1U);
    EXPECT_NE(h.Messages[0].find(ChooseDataSetHint), std::string::npos) << h.Messages[0];
    EXPECT_EQ(h.Messages[0].find("No Database found"), std::string::npos);
    EXPECT_EQ(h.Messages[0].find("Cannot"), std::string::npos);
    EXPECT_TRUE(StateLabels(h).empty());
    // The layer grid is filled even when no data set could be opened.
    EXPECT_GT(h.Form->SGModel->RowCount(), 0);
    EXPECT_TRUE(h.Form->OpenDataSet1->isEnabled());

    // Opening a data set makes what the start could not: the engine, and a map to draw on.
    TUiProgramDir set;
    // FolderAnswers is the queue of answers the harness gives to the folder chooser, one per
    // opening.
    h.FolderAnswers = {Answer(set.Path())};
    h.Form->OpenDataSet1->trigger();
    // Opening a good set adds no box, so the count stays at the one from the start.
    EXPECT_EQ(h.Messages.size(), 1U);
    // The engine did not exist before the open; it is created by opening the set.
    ASSERT_NE(h.Form->Engine(), nullptr);
    EXPECT_EQ(StateLabels(h), (std::vector<std::string>{"Delaware", "New Mexico"}));
    // Only the CTYCU layer is shown, so ticking one county should draw exactly one layer.
    ShowOnly({"CTYCU"});
    h.ClickTick(h.Node("Delaware/Kent"));
    TFormHarness::Settle();
    EXPECT_EQ(h.Map->Layers.size(), 1U);
}

TEST(TDataSetStartTest, AnEmptyDataFolderIsSaidOnceWithItsPath) {
    // false makes the program folder with an empty Data folder.
    TUiProgramDir program(false);
    TFormHarness h(program.Path());
    // One message, naming the Data folder with the path type's separator and no trailing one.
    EXPECT_EQ(h.Messages, (std::vector<std::string>{"No Database found in " + (program.Path() / "Data").string()}));
    EXPECT_EQ(h.Root().ChildCount(), 0U);
    // Unlike the start with no data set at all, an empty Data folder still gets an engine.
    EXPECT_NE(h.Form->Engine(), nullptr);
}

TEST(TDataSetStartTest, AStoredDataFolderThatIsGoneFallsBackToTheSetsOwnWithAStatusMessage) {
    TUiProgramDir program;
    TTempDir config;
    {
        // The first start writes the settings key that is edited below, and its close saves it.
        TFormHarness h(program.Path(), {.ConfigHome = config.Path()});
        h.Form->close();
    }
    const std::string gone = (config.Path() / "moved" / "Data").string() + "/";
    {
        TScopedConfigHome scoped(config.Path());
        TSettingsKey key(SettingsKeyPath);
        ASSERT_TRUE(key.Open(false));
        // The stored data folder is overwritten with a folder that was never made.
        key.WriteString("DataDirPath", gone);
        key.Close();
    }
    TFormHarness h(program.Path(), {.ConfigHome = config.Path()});
    EXPECT_TRUE(h.Messages.empty());
    // The start falls back to the set's own Data folder and finds both state databases there, with
    // no box shown.
    EXPECT_EQ(DataDir, WithSeparator(program.Path() / "Data"));
    EXPECT_EQ(StateDatabases, (std::vector<std::string>{"DE_06FE.FDB", "NM_06FE.FDB"}));
    EXPECT_TRUE(h.Form->SB->Message().contains(QString::fromStdString(config.Path().string())))
        << h.Form->SB->Message().toStdString();
}

// ---------------------------------------------------------------------------
// Open Data Set

// An installed program on its sample set, Kent ticked and drawn with the
// county layer, and a second data set that holds New Mexico only.
class TOpenDataSetTest : public ::testing::Test {
protected:
    // The fixture's config and cache homes replace whatever the caller put in those options. With
    // no remembered choice, the installed program opens its sample set.
    void Open(TFormHarness::TOptions options = {}) {
        options.ConfigHome = config.Path();
        options.CacheHome = cache.Path();
        h = std::make_unique<TFormHarness>(installed.Bin(), options);
    }
    // Kent is ticked with only the county layer shown. The grid of layers is rebuilt after
    // ShowOnly so that the restriction takes effect. Settle lets the drawing finish before a test
    // goes on.
    void Start(TFormHarness::TOptions options = {}) {
        Open(options);
        ShowOnly({"CTYCU"});
        h->Form->InitializeLayerSG();
        h->ClickTick(h->Node("Delaware/Kent"));
        TFormHarness::Settle();
    }
    // The remembered places are read under the fixture's config home; the scoped home ends with
    // the call.
    [[nodiscard]] TChosenPlaces Chosen() const {
        TScopedConfigHome scoped(config.Path());
        return LoadChosenPlaces();
    }

    // These are declared before h, so they are destroyed after it and the window closes while its
    // folders still exist.
    TInstalledTree installed{true};
    TNewMexicoSet newMexico;
    TTempDir config, cache;
    // h is a pointer so that one test can close, destroy and reopen the window with Open().
    std::unique_ptr<TFormHarness> h;
};

TEST_F(TOpenDataSetTest, SwitchesTreeGridsAndCacheAndIsRememberedForTheNextStart) {
    Start();
    // The old scratch path is kept, because the global ScratchDir changes with the switch.
    const fs::path oldScratch = ScratchDir;
    ASSERT_FALSE(PlainFiles(oldScratch).empty());
    ASSERT_EQ(h->Map->Layers.size(), 1U);
    // The browser is filled with Kent so the test can later show that its fields are cleared.
    h->Browser->FillSG({{"NAME", "Kent"}});
    h->ShowPage(TMainForm::ExportPage);
    ASSERT_TRUE(HasCountyRow(h->Form->ExportShapeTS));

    h->FolderAnswers = {Answer(newMexico.Path())};
    h->Form->OpenDataSet1->trigger();
    TFormHarness::Settle();

    EXPECT_TRUE(h->Messages.empty());
    // The chooser is opened once, and it starts in the current data set, the sample.
    EXPECT_EQ(h->FolderChooserStarts, (std::vector<std::string>{installed.Sample().string()}));
    EXPECT_EQ(h->Form->DataSetFolder().toStdString(), newMexico.Path().string());
    EXPECT_EQ(h->Form->SumLevTitlePanel->toolTip().toStdString(), newMexico.Path().string());
    EXPECT_EQ(StateLabels(*h), (std::vector<std::string>{"New Mexico"}));
    EXPECT_EQ(StateDatabases, (std::vector<std::string>{"NM_06FE.FDB"}));
    EXPECT_EQ(h->Form->SB->Message().toStdString(), "Data set: " + newMexico.Path().string());
    // Nothing of the old set stays: cache files, map layers, browser fields, export rows.
    EXPECT_TRUE(PlainFiles(oldScratch).empty());
    EXPECT_TRUE(h->Map->Layers.empty());
    EXPECT_EQ(h->Browser->Cell(0, 1), "N/A");
    EXPECT_FALSE(HasCountyRow(h->Form->ExportShapeTS));
    EXPECT_FALSE(RedrawPending);
    EXPECT_GT(h->Form->SGModel->RowCount(), 0);
    // The new set is not the program's folder: its cache lies in the user's cache folder.
    EXPECT_EQ(ScratchDir.rfind(cache.Path().string(), 0), 0U) << ScratchDir;
    // The switch is stored, and the restart below must then open the same set.
    EXPECT_EQ(Chosen().DataSetPath, newMexico.Path().string());

    // Ticking in the new set draws from it.
    h->ShowPage(TMainForm::MapsPage);
    h->ClickTick(h->Node("New Mexico/Bernalillo"));
    TFormHarness::Settle();
    // Selection holds only the newly ticked county; Kent from the old set is not carried over.
    EXPECT_EQ(TFormHarness::Selection(), (std::vector<std::string>{"New Mexico/Bernalillo"}));
    EXPECT_EQ(h->Map->Layers.size(), 1U);

    h->Form->close();
    h.reset();
    Open();
    EXPECT_EQ(h->Form->DataSetFolder().toStdString(), newMexico.Path().string());
}

TEST_F(TOpenDataSetTest, ACancelledChooserOrAFolderWithoutTheTreeChangesNothing) {
    Start();
    const std::string scratch = ScratchDir;
    const std::size_t cacheFiles = PlainFiles(scratch).size();
    const TTempDir notASet;
    // The first opening is cancelled (nullopt), and the second opening answers with a folder that
    // has no Orvex.sct.
    h->FolderAnswers = {std::nullopt, Answer(notASet.Path())};

    h->Form->OpenDataSet1->trigger();
    h->Form->OpenDataSet1->trigger();
    TFormHarness::Settle();

    // Both openings reach the chooser, yet only the second one leads to a box.
    EXPECT_EQ(h->FolderChooserStarts.size(), 2U);
    // The box names the folder, says what it lacks, and then gives the hint.
    EXPECT_EQ(h->Messages,
              (std::vector<std::string>{notASet.Path().string() + " holds no Orvex.sct.\n" + ChooseDataSetHint}));
    EXPECT_EQ(h->Form->DataSetFolder().toStdString(), installed.Sample().string());
    EXPECT_EQ(StateLabels(*h), (std::vector<std::string>{"Delaware", "New Mexico"}));
    EXPECT_EQ(TFormHarness::Selection(), (std::vector<std::string>{"Delaware/Kent"}));
    EXPECT_EQ(h->Map->Layers.size(), 1U);
    // The cache folder and its file count are unchanged, so nothing was erased.
    EXPECT_EQ(ScratchDir, scratch);
    EXPECT_EQ(PlainFiles(scratch).size(), cacheFiles);
    // Neither attempt is remembered.
    EXPECT_TRUE(Chosen().DataSetPath.empty());
}

TEST_F(TOpenDataSetTest, IsHeldBackDuringADrawingAndRunsOnceItHasEnded) {
    Start({.NestedBoxes = true});
    std::vector<std::string> log;
    TBrlMapWinGIS* engine = h->Form->Engine();
    // The original handler is copied into the wrapper so drawing status still reaches the form
    // after logging.
    auto handler = engine->OnMapStatusMessage;
    engine->OnMapStatusMessage = [&, handler](TBrlMapWinGIS& sender, const std::string& a, const std::string& b,
                                              const std::string& c, const std::string& d, const std::string& e) {
        // The third status argument is the county being drawn, so the log shows the order of
        // drawing.
        log.push_back("status " + c);
        // Only the first status queues a trigger of Open Data Set; a queued call runs from the
        // event loop, which puts the request in the middle of the drawing.
        if (log.size() == 1)
            QMetaObject::invokeMethod(
                h->Form.get(), [this] { h->Form->OpenDataSet1->trigger(); }, Qt::QueuedConnection);
        handler(sender, a, b, c, d, e);
    };
    h->WhileBoxOpen = [&](const std::string& box) {
        log.push_back("box " + box);
        // If the chooser opens at all during the run, that is a failure: a box may only come after
        // the drawing.
        EXPECT_FALSE(h->Form->RunActive());
    };
    h->FolderAnswers = {Answer(newMexico.Path())};

    // A second county: the drawing runs over both.
    h->ClickTick(h->Node("Delaware/Sussex"));
    TFormHarness::Settle();

    // Both counties are drawn before the held-back chooser opens, and the switch then happens.
    EXPECT_EQ(log, (std::vector<std::string>{"status Kent", "status Sussex", "box folder chooser"}));
    EXPECT_EQ(h->Form->DataSetFolder().toStdString(), newMexico.Path().string());
    EXPECT_EQ(StateLabels(*h), (std::vector<std::string>{"New Mexico"}));
    EXPECT_TRUE(h->Map->Layers.empty());
}

TEST_F(TOpenDataSetTest, ClosingWhileTheChooserIsOpenClosesAfterItWithoutSwitching) {
    Start({.NestedBoxes = true});
    QSignalSpy closed(h->Form.get(), &TMainForm::Closed);
    // While the chooser is open, close() refuses and returns false.
    h->WhileBoxOpen = [&](const std::string&) { EXPECT_FALSE(h->Form->close()); };
    h->FolderAnswers = {Answer(newMexico.Path())};
    const std::string scratch = ScratchDir;

    h->Form->OpenDataSet1->trigger();
    TFormHarness::Settle();

    // Once the chooser returns, the held-back close happens exactly once: the engine is gone, the
    // set is not switched, the cache is erased and nothing is remembered.
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(h->Form->Engine(), nullptr);
    EXPECT_EQ(h->Form->DataSetFolder().toStdString(), installed.Sample().string());
    EXPECT_TRUE(PlainFiles(scratch).empty());
    EXPECT_TRUE(Chosen().DataSetPath.empty());
}

TEST_F(TOpenDataSetTest, AWindowDestroyedWhileTheChooserIsOpenIsNotUsedAfterIt) {
    Start({.NestedBoxes = true});
    h->WhileBoxOpen = [&](const std::string&) {
        // Both the browser and the window are destroyed from inside the open box.
        h->Browser.reset();
        h->Form.reset();
    };
    h->FolderAnswers = {Answer(newMexico.Path())};
    // The action pointer is taken before triggering, because h->Form is null once the box has been
    // shown.
    QAction* open = h->Form->OpenDataSet1;
    open->trigger();
    TFormHarness::Settle();
    // The test passes if the harness survives and the chosen set was never applied or stored.
    EXPECT_EQ(h->Form, nullptr);
    EXPECT_TRUE(Chosen().DataSetPath.empty());
}

TEST_F(TOpenDataSetTest, ASetWithoutDatabasesSaysSoOnceWithItsPath) {
    Start();
    // false makes the set with an empty Data folder.
    const TUiProgramDir empty(false);
    h->FolderAnswers = {Answer(empty.Path())};
    h->Form->OpenDataSet1->trigger();
    // Unlike a folder without Orvex.sct, this set is still opened: its folder becomes current, and
    // no states are listed.
    EXPECT_EQ(h->Messages, (std::vector<std::string>{"No Database found in " + (empty.Path() / "Data").string()}));
    EXPECT_EQ(h->Form->DataSetFolder().toStdString(), empty.Path().string());
    EXPECT_TRUE(StateLabels(*h).empty());
}

// A value of the login shipped beside the program ("UserName", "Password").
std::string ShippedLogin(const fs::path& bin, const std::string& name) {
    // Each line is expected in the form "Name"="value". For the line "UserName"="abc", the prefix
    // is 12 characters long and the last quote is at index 15, so substr(12, 3) gives abc. A name
    // that is not found gives an empty string.
    std::ifstream reg(bin / "Database.reg");
    const std::string prefix = "\"" + name + "\"=\"";
    for (std::string line; std::getline(reg, line);)
        if (line.starts_with(prefix)) return line.substr(prefix.size(), line.rfind('"') - prefix.size());
    return {};
}

// A data set whose databases lie on a server that holds New Mexico's only.
TEST_F(TOpenDataSetTest, ASetOnAServerOffersAndDrawsTheStatesTheServerHas) {
    Start();
    // The test server accepts the same login the program ships with.
    Orvex::Test::TTestServer server(ShippedLogin(installed.Bin(), "UserName"),
                                    ShippedLogin(installed.Bin(), "Password"));
    // Only New Mexico's database goes to the server.
    fs::copy_file(newMexico.Path() / "Data" / "NM_06FE.FDB", server.DataDir() / "NM_06FE.FDB");
    const TTempDir set;
    // The set has only Orvex.sct and Server.conf and no Data folder, so its databases can only
    // come from the server.
    fs::copy_file(newMexico.Path() / "Orvex.sct", set.Path() / "Orvex.sct");
    // Appending "" to the data folder gives Path a trailing separator.
    Orvex::Test::WriteText(set.Path() / "Server.conf", "Host = 127.0.0.1\nPort = " + std::to_string(server.Port()) +
                                                           "\nPath = " + (server.DataDir() / "").string() + "\n");

    h->FolderAnswers = {Answer(set.Path())};
    h->Form->OpenDataSet1->trigger();
    TFormHarness::Settle();
    EXPECT_TRUE(h->Messages.empty());
    EXPECT_EQ(StateLabels(*h), (std::vector<std::string>{"New Mexico"}));
    h->ShowPage(TMainForm::MapsPage);
    h->ClickTick(h->Node("New Mexico/Bernalillo"));
    TFormHarness::Settle();
    EXPECT_TRUE(h->Messages.empty());
    EXPECT_EQ(h->Map->Layers.size(), 1U);

    // The server gone: the next drawing ends with one box naming it.
    server.Stop();
    h->Messages.clear();
    h->ClickTick(
        h->Node("New Mexico/Do\xC3\xB1"
                "a Ana"));
    TFormHarness::Settle();
    ASSERT_EQ(h->Messages.size(), 1U);
    // The box names the server as host:port, but it must not contain the shipped password.
    EXPECT_NE(h->Messages[0].find("127.0.0.1:" + std::to_string(server.Port())), std::string::npos) << h->Messages[0];
    EXPECT_EQ(h->Messages[0].find(ShippedLogin(installed.Bin(), "Password")), std::string::npos);
}

// ---------------------------------------------------------------------------
// A program folder and a data set that are not written to

TEST(TDataSetPlacesTest, ADataSetOfItsOwnIsNeitherWrittenNorIsTheProgramFolder) {
    // No sample: the only data set is the one given with the DataSet option.
    TInstalledTree installed(false);
    TUiProgramDir set;
    TTempDir config, cache;
    // Both trees are recorded before the start and compared after the window is gone.
    const auto program = Snapshot(installed.Bin());
    const auto data = Snapshot(set.Path());
    {
        TFormHarness h(installed.Bin(), {.ConfigHome = config.Path(),
                                         .CacheHome = cache.Path(),
                                         .DataSet = QString::fromStdString(set.Path().string())});
        ASSERT_TRUE(h.Messages.empty());
        // Two layers are shown, so one ticked county makes two map layers.
        ShowOnly({"CTYCU", "LKA"});
        h.Form->InitializeLayerSG();
        h.ClickTick(h.Node("Delaware/Kent"));
        TFormHarness::Settle();
        ASSERT_EQ(h.Map->Layers.size(), 2U);
        // Even a set given only for this run keeps its cache under the user's cache home, not in
        // its own folder.
        EXPECT_EQ(ScratchDir.rfind(cache.Path().string(), 0), 0U) << ScratchDir;
        EXPECT_FALSE(PlainFiles(ScratchDir).empty());
        // The path is copied before close, since the close empties that folder.
        const std::string scratch = ScratchDir;
        h.Form->close();
        EXPECT_TRUE(PlainFiles(scratch).empty());
    }
    EXPECT_EQ(Snapshot(installed.Bin()), program);
    EXPECT_EQ(Snapshot(set.Path()), data);
    // A set given for the run is not remembered.
    TScopedConfigHome scoped(config.Path());
    // A set given for the run is opened without being stored as the chosen one.
    EXPECT_TRUE(LoadChosenPlaces().DataSetPath.empty());
}

// ---------------------------------------------------------------------------
// Counties asked for at start

TEST(TShowCountiesTest, TicksAndDrawsTheKnownCountiesAndNamesTheOthersInTheStatusBar) {
    TUiProgramDir program;
    TTempDir config;
    {
        // The last run was left on the Options page.
        TScopedConfigHome scoped(config.Path());
        // A stored last page of Options is overridden when counties are asked for.
        WriteViewerInteger("LastPage", TMainForm::OptionsPage);
    }
    TFormHarness h(program.Path(),
                   {.ConfigHome = config.Path(), .ShowCounties = {"10:001", "35:1", "10:009", "06:001", "ten"}});
    TFormHarness::Settle();
    EXPECT_EQ(h.Form->CensusPageControl->currentIndex(), TMainForm::MapsPage) << "the counties asked for are shown";
    EXPECT_TRUE(h.Messages.empty());
    EXPECT_EQ(TFormHarness::Selection(), (std::vector<std::string>{"Delaware/Kent", "New Mexico/Bernalillo"}));
    EXPECT_EQ(h.Node("Delaware/Kent").StateIndex, StateTicked);
    // Ticking a county leaves its state unticked.
    EXPECT_EQ(h.Node("Delaware").StateIndex, StateUnticked);
    EXPECT_FALSE(h.Map->Layers.empty());
    EXPECT_FALSE(RedrawPending);
    const std::string status = h.Form->SB->Message().toStdString();
    // California has no database here: it is not in the selector either.
    for (const char* unknown : {"10:009", "06:001", "ten"})
        EXPECT_NE(status.find(unknown), std::string::npos) << status;
    // Only the counties that could not be shown are named; Kent is not.
    EXPECT_EQ(status.find("10:001"), std::string::npos) << status;
}

// ---------------------------------------------------------------------------
// Termination signals

class TSignalCloseTest : public ::testing::TestWithParam<int> {};

TEST_P(TSignalCloseTest, ClosesInOrderAndExitsWithZero) {
    TTempDir runtime, config, cache, program;
    TUiProgramDir set;
    // The runtime folder gets owner-only permissions, which Qt expects of XDG_RUNTIME_DIR.
    fs::permissions(runtime.Path(), fs::perms::owner_all, fs::perm_options::replace);
    // A copy of the viewer next to a Database.reg makes a program folder without a data set; the
    // set is passed with --data.
    fs::copy_file(ORVEX_VIEWER_PATH, program.Path() / "orvex");
    fs::copy_file(set.Path() / "Database.reg", program.Path() / "Database.reg");

    QProcess viewer;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.Path().string()));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(config.Path().string()));
    environment.insert("XDG_CACHE_HOME", QString::fromStdString(cache.Path().string()));
    // HOME points at the temporary program folder, so the child does not use the real home folder.
    environment.insert("HOME", QString::fromStdString(program.Path().string()));
    viewer.setProcessEnvironment(environment);
    viewer.setProcessChannelMode(QProcess::MergedChannels);
    // Kent (10:001) is asked for, so a drawing starts and fills the cache, which shows the start
    // has gone far.
    viewer.start(QString::fromStdString((program.Path() / "orvex").string()),
                 {"--data", QString::fromStdString(set.Path().string()), "--show", "10:001"});
    ASSERT_TRUE(viewer.waitForStarted(10000));

    // Once Kent is drawn its cache files are there.
    fs::path scratch;
    {
        // The scratch folder is computed under the same XDG_CACHE_HOME the child uses.
        const TScopedEnvironment cacheHome("XDG_CACHE_HOME", cache.Path().string());
        scratch = CacheScratchDir(set.Path());
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The loop polls every 50 ms for up to 60 seconds, and stops early if the viewer exits.
    while (PlainFiles(scratch).empty() && viewer.state() == QProcess::Running &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // If no cache file appeared, the viewer's merged output is printed.
    ASSERT_FALSE(PlainFiles(scratch).empty()) << viewer.readAll().toStdString();

    ::kill(static_cast<pid_t>(viewer.processId()), GetParam());
    // The signal must lead to a normal exit with code 0 within 30 seconds, not to death by the
    // signal.
    ASSERT_TRUE(viewer.waitForFinished(30000));
    EXPECT_EQ(viewer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(viewer.exitCode(), 0) << viewer.readAll().toStdString();
    // The close ran: the settings are saved and the cache is erased.
    EXPECT_TRUE(fs::exists(config.Path() / "Software/Brellon/TIGERLines/UI.reg"));
    EXPECT_TRUE(PlainFiles(scratch).empty());
}

// Each signal becomes its own test, named by sigabbrev_np (for example TERM for SIGTERM).
INSTANTIATE_TEST_SUITE_P(Signals, TSignalCloseTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

TEST(TViewerCommandLineTest, SaysItsVersionAndRefusesAMalformedCounty) {
    QProcess viewer;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    viewer.setProcessEnvironment(environment);
    // Only the platform variable is set, since these runs open no window.
    viewer.start(ORVEX_VIEWER_PATH, {"--version"});
    ASSERT_TRUE(viewer.waitForFinished(30000));
    EXPECT_EQ(viewer.exitCode(), 0);
    // The trimmed output must be exactly "orvex 1.0".
    EXPECT_EQ(viewer.readAllStandardOutput().trimmed().toStdString(), "orvex 1.0");

    // "10-001" uses the wrong separator, and the viewer must refuse it with a nonzero exit and an
    // error that names the expected STATE:COUNTY form.
    viewer.start(ORVEX_VIEWER_PATH, {"--show", "10-001"});
    ASSERT_TRUE(viewer.waitForFinished(30000));
    EXPECT_NE(viewer.exitCode(), 0);
    EXPECT_TRUE(viewer.readAllStandardError().contains("STATE:COUNTY"));
}

}  // namespace
}  // namespace Orvex
