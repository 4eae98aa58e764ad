/*
 * Tests how the program finds its data set and where the set's files go. The tests cover the start
 * order (program folder, remembered choice, installed sample), the scratch, cache and export
 * folders in the portable and installed layouts, the remembered choices, the stored data folder,
 * and the server file with its parse errors. They also cover a server-backed set whose database
 * list is asked for once per set. Each test gets a fresh temporary tree and a config member from
 * the fixture. Variables such as HOME and XDG_CACHE_HOME are set through TScopedEnvironment and
 * restored when it goes out of scope.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "TConfigHome.h"
#include "TTestSupport.h"
#include "app/C_Global.h"
#include "app/DataSet.h"
#include "app/SelectorTreeStream.h"
#include "app/StateTable.h"
#include "app/TOrvexError.h"

namespace Orvex {
namespace {

namespace fs = std::filesystem;
using TSource = TDataSetStart::TSource;

using TEnvironment = Orvex::Test::TScopedEnvironment;

// A folder tree with a program folder, an installed tree and data sets.
class DataSetTest : public ::testing::Test {
protected:
    // The files hold short placeholder texts. With withDatabase false, the set's Data folder stays
    // empty.
    fs::path MakeDataSet(const fs::path& dir, bool withDatabase = true) {
        Orvex::Test::WriteText(dir / "Orvex.sct", "tree");
        fs::create_directories(dir / "Data");
        if (withDatabase) Orvex::Test::WriteText(dir / "Data" / "NM_06FE.FDB", "db");
        return dir;
    }
    fs::path Root() const { return dir.Path(); }

    Orvex::Test::TTempDir dir;
    Orvex::Test::TConfigHome config;
};

TEST_F(DataSetTest, StartTakesTheProgramFolderThenTheChosenSetThenTheInstalledSample) {
    const fs::path prefix = Root() / "prefix";
    const fs::path bin = prefix / "bin";
    fs::create_directories(bin);
    const fs::path sample = MakeDataSet(prefix / "share" / "orvex" / "sample");
    const fs::path chosen = MakeDataSet(Root() / "mine");
    const fs::path portable = MakeDataSet(Root() / "portable");
    // InstalledShareDir finds prefix/share/orvex from the bin folder beside it; the portable
    // folder has no such tree, so it gets none.
    const auto share = InstalledShareDir(bin);
    ASSERT_TRUE(share);
    EXPECT_EQ(*share, prefix / "share" / "orvex");
    EXPECT_FALSE(InstalledShareDir(portable));

    struct TCase {
        const char* Name;
        fs::path ProgramDir;
        std::string Chosen;
        TSource Source;
        fs::path Root;
        bool Message;
    };
    // A program folder that holds a set wins even when a chosen set exists. A remembered set that
    // is gone falls back to the sample and explains why in Message.
    const TCase cases[] = {
        {"program folder holds a set", portable, chosen.string(), TSource::ProgramFolder, portable, false},
        {"installed, chosen set", bin, chosen.string(), TSource::Chosen, chosen, false},
        {"installed, first start", bin, "", TSource::InstalledSample, sample, false},
        {"installed, chosen set gone", bin, (Root() / "gone").string(), TSource::InstalledSample, sample, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The share folder is looked up for each case, so the portable case passes none.
        const TDataSetStart start = FindStartDataSet(c.ProgramDir, c.Chosen, InstalledShareDir(c.ProgramDir));
        EXPECT_EQ(start.Source, c.Source);
        EXPECT_EQ(start.Root, c.Root);
        EXPECT_EQ(!start.Message.empty(), c.Message) << start.Message;
    }
}

TEST_F(DataSetTest, NoDataSetSaysWhereItLookedAndWhatToDo) {
    const fs::path bin = Root() / "bin";
    fs::create_directories(bin);
    // With no share folder and a chosen set that is gone, nothing can be started; the message must
    // name both places looked at and the hint.
    const TDataSetStart start = FindStartDataSet(bin, (Root() / "gone").string(), std::nullopt);
    EXPECT_EQ(start.Source, TSource::None);
    EXPECT_TRUE(start.Root.empty());
    EXPECT_NE(start.Message.find(bin.string()), std::string::npos) << start.Message;
    EXPECT_NE(start.Message.find((Root() / "gone").string()), std::string::npos) << start.Message;
    EXPECT_NE(start.Message.find(ChooseDataSetHint), std::string::npos) << start.Message;
}

// The program writes beside itself only in the portable layout; every other
// data set keeps its cache in the user's cache folder, one folder per set.
TEST_F(DataSetTest, CacheLiesBesideAWritableProgramFolderElseInTheUsersCache) {
    const TEnvironment cache("XDG_CACHE_HOME", (Root() / "cache").string());
    const fs::path program = MakeDataSet(Root() / "program");
    const fs::path other = MakeDataSet(Root() / "elsewhere" / "program");

    // The expected paths end in a separator, so PlacesFor must return folder paths with a trailing
    // separator; the input here has one, the calls below do not.
    const TDataSetPlaces portable = PlacesFor(program, program / "");
    EXPECT_TRUE(portable.Portable);
    EXPECT_EQ(portable.ScratchDir, program / "Scratch" / "");
    EXPECT_EQ(portable.DataDir, program / "Data" / "");

    // A set outside the program folder is not portable, and its scratch folder lies under the
    // cache folder's orvex folder.
    const TDataSetPlaces chosen = PlacesFor(other, program);
    EXPECT_FALSE(chosen.Portable);
    EXPECT_EQ(chosen.ScratchDir.parent_path().parent_path().parent_path(), Root() / "cache" / "orvex");
    // Two sets of one folder name get two caches.
    EXPECT_NE(chosen.ScratchDir, PlacesFor(program, Root() / "bin").ScratchDir);
    // other/"." must give the same cache as other, so the cache key does not change with a
    // trailing dot segment.
    EXPECT_EQ(chosen.ScratchDir, CacheScratchDir(other / "."));

    if (::geteuid() != 0) {  // root may write anywhere
        // Write permission is taken away only for the call and given back before the expectations
        // run, so a failing EXPECT cannot leave a folder that TTempDir cannot remove.
        fs::permissions(program, fs::perms::owner_write, fs::perm_options::remove);
        const TDataSetPlaces readOnly = PlacesFor(program, program);
        fs::permissions(program, fs::perms::owner_write, fs::perm_options::add);
        EXPECT_FALSE(readOnly.Portable);
        EXPECT_EQ(readOnly.ScratchDir, CacheScratchDir(program));
    }
}

TEST_F(DataSetTest, CacheFollowsTheBaseDirectoryRules) {
    const TEnvironment home("HOME", (Root() / "home").string());
    {
        // With XDG_CACHE_HOME unset, the cache falls back to HOME/.cache; each block restores the
        // variable when it ends.
        const TEnvironment cache("XDG_CACHE_HOME", std::nullopt);
        EXPECT_EQ(CacheScratchDir("/data/set").parent_path().parent_path().parent_path(),
                  Root() / "home" / ".cache" / "orvex");
    }
    {
        const TEnvironment cache("XDG_CACHE_HOME", "relative/cache");  // not absolute: ignored
        EXPECT_EQ(CacheScratchDir("/data/set").parent_path().parent_path().parent_path(),
                  Root() / "home" / ".cache" / "orvex");
    }
}

// Order: the chosen export folder, else ShapeExport beside a portable program, else ShapeExport in
// HOME. The second member of the braced value is the chosen export path, and it gains a trailing
// separator.
TEST_F(DataSetTest, ExportFolderIsTheChosenOneElseBesideAPortableProgramElseInHome) {
    const TEnvironment home("HOME", (Root() / "home").string());
    const fs::path program = MakeDataSet(Root() / "program");
    const TDataSetPlaces portable = PlacesFor(program, program);
    const TDataSetPlaces installed = PlacesFor(MakeDataSet(Root() / "set"), Root() / "bin");
    EXPECT_EQ(DefaultExportDir(portable, {}), program / "ShapeExport" / "");
    EXPECT_EQ(DefaultExportDir(installed, {}), Root() / "home" / "ShapeExport" / "");
    EXPECT_EQ(DefaultExportDir(installed, {"", "/exports"}), fs::path("/exports/"));
    EXPECT_EQ(DefaultExportDir(portable, {"", "/exports"}), fs::path("/exports/"));
}

TEST_F(DataSetTest, ChosenPlacesAreRememberedInTheirOwnKey) {
    EXPECT_EQ(LoadChosenPlaces().DataSetPath, "");
    RememberDataSet(Root() / "mine" / "");
    RememberExportFolder(Root() / "out");
    const TChosenPlaces places = LoadChosenPlaces();
    EXPECT_EQ(places.DataSetPath, (Root() / "mine").string());
    EXPECT_EQ(places.ExportPath, (Root() / "out").string());
    EXPECT_TRUE(fs::exists(config.Path() / "Software/Brellon/TIGERLines/Viewer.reg"));
    // Choices are written to their own settings file, and the other key file is not created.
    EXPECT_FALSE(fs::exists(config.UIKeyFile()));  // the 157 settings are not touched
}

// A stored data folder that is gone or empty must not hide the data set's
// own databases; the value the program itself writes says nothing.
TEST_F(DataSetTest, StoredDataFolderIsUsedWhenItHoldsDatabasesElseTheSetsOwn) {
    const fs::path program = Root() / "bin";
    fs::create_directories(program);
    const TDataSetPlaces places = PlacesFor(MakeDataSet(Root() / "set"), program);
    const std::string own = (Root() / "set" / "Data" / "").string();
    const fs::path other = MakeDataSet(Root() / "other");
    fs::create_directories(Root() / "empty");
    struct TCase {
        const char* Name;
        std::string Stored;
        std::string Dir;
        const char* Message;  // nullptr: none
    };
    // A stored value equal to the program's Data folder, or the relative "Data/", counts as
    // nothing stored. A moved or empty stored folder falls back to the set's own folder, with a
    // message that names the fault and that folder.
    const TCase cases[] = {
        {"nothing stored", "", own, nullptr},
        {"stored folder with databases", (other / "Data" / "").string(), (other / "Data" / "").string(), nullptr},
        {"the program's own value", (program / "Data" / "").string(), own, nullptr},
        {"first start's relative value", "Data/", own, nullptr},
        {"moved folder", (Root() / "moved" / "Data" / "").string(), own, "does not exist"},
        {"empty folder", (Root() / "empty" / "").string(), own, "holds no state database"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TDataFolder folder = EffectiveDataDir(c.Stored, places, program);
        EXPECT_EQ(folder.Dir, c.Dir);
        if (c.Message) {
            EXPECT_NE(folder.Message.find(c.Message), std::string::npos) << folder.Message;
            EXPECT_NE(folder.Message.find(own), std::string::npos) << folder.Message;
        } else {
            EXPECT_EQ(folder.Message, "");
        }
    }
}

TEST_F(DataSetTest, UseDataSetSetsThePlacesAndFindsTheDatabases) {
    const fs::path set = MakeDataSet(Root() / "set");
    const TDataSetPlaces places = PlacesFor(set, Root() / "bin");
    // An empty stored data folder means the set's own Data folder is used.
    UseDataSet(places, "", Root() / "out");
    // DataSetDir gains a trailing "/" and ExportDir a trailing separator; StateDatabases lists the
    // database file names found in DataDir.
    EXPECT_EQ(DataSetDir, set.string() + "/");
    EXPECT_EQ(DataDir, (set / "Data" / "").string());
    EXPECT_EQ(ScratchDir, places.ScratchDir.string());
    EXPECT_EQ(ExportDir, (Root() / "out" / "").string());
    EXPECT_EQ(StateDatabases, std::vector<std::string>{"NM_06FE.FDB"});
}

// A tree file whose root holds a state node per FIPS code.
void WriteTreeFile(const fs::path& file, const std::vector<std::string>& states) {
    // The root's third text is empty; each child's third text is its FIPS code.
    TSelectorTree tree;
    TSelectorNode& root = tree.AddTopLevel();
    root.SetTexts({"United States", "10", ""});
    for (const std::string& fips : states) root.AddChild().SetTexts({"State " + fips, "40", fips});
    const std::vector<std::uint8_t> bytes = WriteSelectorTree(tree);
    // The serialised bytes are carried in a std::string and written in binary mode, so every byte
    // reaches the file unchanged.
    Orvex::Test::WriteText(file, std::string(bytes.begin(), bytes.end()));
}

TEST_F(DataSetTest, ServerFileNamesTheServerAndRefusesWhatItCannotTake) {
    const fs::path set = Root() / "set";
    // A set with no server file reads as nullopt, not as an error.
    EXPECT_EQ(ReadServerFile(set), std::nullopt);
    Orvex::Test::WriteText(set / ServerFileName,
                           "# the state server\n\n  host = db-1.example.org \nPATH=/srv/orvex/Data/\n");
    // Comment and blank lines are skipped, keys match in any letter case, spaces around a value
    // are trimmed, and a missing Port becomes 3050.
    EXPECT_EQ(ReadServerFile(set), (TDataServer{"db-1.example.org", 3050, "/srv/orvex/Data/"}));
    Orvex::Test::WriteText(set / ServerFileName, "Host = 10.0.0.7\nPort = 3051\nPath = tiger_\n");
    EXPECT_EQ(ReadServerFile(set), (TDataServer{"10.0.0.7", 3051, "tiger_"}));

    struct TCase {
        const char* Text;
        const char* Fault;
    };
    // Each bad text must throw TOrvexError naming the file and the fault. Host refuses a slash, a
    // colon or a leading dash; Port must be one number from 1 to 65535; a misspelt key is unknown;
    // a line needs "=", and both Host and Path must appear.
    for (const TCase& bad :
         {TCase{"Host = a/3050:evil\nPath = /x/\n", "line 1: Host"}, TCase{"Host = a:1\nPath = /x/\n", "line 1: Host"},
          TCase{"Host = -oops\nPath = /x/\n", "line 1: Host"},
          TCase{"Host = a\nPort = 0\nPath = /x/\n", "line 2: Port"},
          TCase{"Host = a\nPort = 65536\nPath = /x/\n", "line 2: Port"},
          TCase{"Host = a\nPort = 30 50\nPath = /x/\n", "line 2: Port"},
          TCase{"Host = a\nPath = /x/\nPasword = x\n", "line 3: unknown key"},
          TCase{"Host a\n", "line 1: a line must read"},
          TCase{"Host = a\n", "must name the server's Host and the Path"},
          TCase{"Path = /x/\n", "must name the server's Host and the Path"}}) {
        SCOPED_TRACE(bad.Text);
        Orvex::Test::WriteText(set / ServerFileName, bad.Text);
        // Only TOrvexError is caught; any other exception escapes and fails the test as
        // unexpected.
        try {
            (void)ReadServerFile(set);
            ADD_FAILURE() << "accepted";
        } catch (const TOrvexError& error) {
            const std::string text = error.what();
            EXPECT_NE(text.find((set / ServerFileName).string()), std::string::npos) << text;
            EXPECT_NE(text.find(bad.Fault), std::string::npos) << text;
        }
    }
}

TEST_F(DataSetTest, AServerSetOffersTheTreesStatesTheServerHasAndAsksOnlyOnce) {
    // The state table is filled so that the tree's FIPS codes 06, 32 and 41 become the file names
    // CA, NV and OR with _06FE.FDB.
    FillStateTable();
    const fs::path set = Root() / "server-set";
    WriteTreeFile(set / "Orvex.sct", {"06", "32", "41"});
    Orvex::Test::WriteText(set / ServerFileName, "Host = db.example.org\nPath = /srv/orvex/\n");
    // A local Data/ folder beside it is not read.
    Orvex::Test::WriteText(set / "Data" / "NM_06FE.FDB", "db");
    std::vector<std::vector<std::string>> asked;
    SetServerDatabaseFinder([&](const TDataServer& server, const std::vector<std::string>& names) {
        EXPECT_EQ(server, (TDataServer{"db.example.org", 3050, "/srv/orvex/"}));
        asked.push_back(names);
        return std::vector<std::string>{"OR_06FE.FDB", "CA_06FE.FDB"};
    });

    const TDataSetPlaces places = PlacesFor(set, Root() / "bin");
    // For a server set the stored data folder is ignored: no message, and DataDir becomes the
    // server's Path.
    EXPECT_EQ(EffectiveDataDir("/elsewhere/Data/", places, Root() / "bin").Message, "");
    UseDataSet(places, "/elsewhere/Data/", Root() / "out");
    EXPECT_EQ(DataServer(), places.Server);
    EXPECT_EQ(DataDir, "/srv/orvex/");
    // The server holds only two of the three names asked for, so NV is left out; the list is kept
    // in name order, CA before OR, whatever order the finder returns.
    EXPECT_EQ(StateDatabases, (std::vector<std::string>{"CA_06FE.FDB", "OR_06FE.FDB"}));
    EXPECT_EQ(asked, (std::vector<std::vector<std::string>>{{"CA_06FE.FDB", "NV_06FE.FDB", "OR_06FE.FDB"}}));

    // The same set again: the kept answer is reused, so the finder is not called a second time.
    UseDataSet(places, "", Root() / "out");  // the same set again: the answer is kept
    EXPECT_EQ(asked.size(), 1u);
    const fs::path local = MakeDataSet(Root() / "local");
    UseDataSet(PlacesFor(local, Root() / "bin"), "", Root() / "out");
    EXPECT_EQ(DataServer(), std::nullopt);
    EXPECT_EQ(StateDatabases, std::vector<std::string>{"NM_06FE.FDB"});
    // Using a local set in between dropped the kept answer, so returning to the server set asks
    // again.
    UseDataSet(places, "", Root() / "out");  // the set changed: the server is asked again
    EXPECT_EQ(asked.size(), 2u);
    SetServerDatabaseFinder({});
    UseDataServer(std::nullopt);
}

TEST_F(DataSetTest, ShippedFilesAreFoundBesideTheProgramElseInTheSharedFiles) {
    const fs::path bin = Root() / "prefix" / "bin";
    fs::create_directories(bin);
    // Order of the lookup: the program's folder, else share/orvex beside it, else the program's
    // folder as a default.
    EXPECT_EQ(ShippedFileDir(bin, "Database.reg"), bin);  // neither: the program's folder
    Orvex::Test::WriteText(Root() / "prefix" / "share" / "orvex" / "Database.reg", "x");
    EXPECT_EQ(ShippedFileDir(bin, "Database.reg"), Root() / "prefix" / "share" / "orvex");
    Orvex::Test::WriteText(bin / "Database.reg", "x");
    EXPECT_EQ(ShippedFileDir(bin, "Database.reg"), bin);
}

}  // namespace
}  // namespace Orvex
