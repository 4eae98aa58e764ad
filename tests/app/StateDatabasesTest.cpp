/*
 * Tests the scan of the data directory for state database files, the mapping from a numeric state
 * code to a database path, and the pruning of a selector tree down to the states that have a
 * database. The code under test reads the process-wide DataDir, ProgramDir and StateDatabases
 * instead of taking them as arguments, so the fixture saves these and the working directory at
 * construction and puts them back in TearDown. ListWith builds a temporary directory, points
 * DataDir at it and scans into a list that starts non-empty, so each check also shows that the
 * list is replaced rather than appended to.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TTestSupport.h"
#include "app/C_Global.h"
#include "app/StateDatabases.h"
#include "app/StateTable.h"
#include "app/TOrvexError.h"

namespace Orvex {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Fills the state table and restores the process-wide paths after each test.
class StateDatabasesTest : public ::testing::Test {
protected:
    // Filled once for the whole suite, because the path and prune functions below look state codes
    // up in this table.
    static void SetUpTestSuite() { FillStateTable(); }
    // Restores every global the tests change, including the working directory that one test moves,
    // so the result of a test does not depend on which tests ran before it.
    void TearDown() override {
        DataDir = savedDataDir;
        ProgramDir = savedProgramDir;
        StateDatabases = savedDatabases;
        fs::current_path(savedWorkingDir);
    }

    // Writes one byte so that the entry exists as a regular, non-empty file; its content is never
    // read.
    static void Touch(const fs::path& path) { std::ofstream(path).put('x'); }

    // Lists dir after creating the given files (a trailing '/' makes a directory).
    Strings ListWith(const Strings& entries) {
        for (const std::string& e : entries) {
            if (e.ends_with('/'))
                fs::create_directory(dir.Path() / e.substr(0, e.size() - 1));
            else
                Touch(dir.Path() / e);
        }
        // The trailing '/' matters because DataDir is used as stored; without it the last part
        // becomes a name prefix, as FindUsesDataDirAsStoredWithoutAddingASeparator shows.
        DataDir = dir.Path().string() + "/";
        // Starts non-empty, so a result that lacks "stale entry" proves the list is cleared before
        // it is filled.
        Strings list{"stale entry"};
        FindStateDatabases(list);
        return list;
    }

    // A fresh temporary directory for each test, holding that test's files.
    Orvex::Test::TTempDir dir;

private:
    // Default member initializers run when the fixture is constructed, before the test body, so
    // these hold the values from before the test.
    std::string savedDataDir = DataDir;
    std::string savedProgramDir = ProgramDir;
    Strings savedDatabases = StateDatabases;
    fs::path savedWorkingDir = fs::current_path();
};

// Only names of the form base name plus ".FDB" match: a suffix after .FDB, a bare "FDB" and an
// underscore in place of the dot are all dropped. The result is sorted even though the files are
// created out of order.
TEST_F(StateDatabasesTest, FindListsMatchingEntriesSortedWithoutRegardToCase) {
    EXPECT_EQ(ListWith({"CA_06FE.FDB", "AL_06FE.FDB", "notes.txt", "TX_06FE.FDB.bak", "FDB", "OK_06FE_FDB"}),
              (Strings{"AL_06FE.FDB", "CA_06FE.FDB"}));
}

// The order AL, CA, co, NY, TX shows that the sort ignores case; in plain byte order "co" would
// come after every upper-case name.
TEST_F(StateDatabasesTest, FindTakesEveryKindOfEntryAndOddNames) {
    // Lower case still matches the pattern; a directory is taken like a file;
    // a longer name is cut to its last 11 characters.
    EXPECT_EQ(ListWith({"co_06fe.fdb", "CA_06FE.FDB", "AL_06FE.Fdb", "NY_06FE.FDB/", "OLD_COPY_OF_TX_06FE.FDB"}),
              (Strings{"AL_06FE.Fdb", "CA_06FE.FDB", "co_06fe.fdb", "NY_06FE.FDB", "TX_06FE.FDB"}));
}

TEST_F(StateDatabasesTest, FindCutsShortNamesFromTheDirectoryAndPath) {
    // "A.FDB" is shorter than 11 characters, so the cut takes its front from the directory path.
    // For a directory named ".../tmpXYZAB" the entry is "XYZAB/A.FDB": five characters of the
    // directory, the '/', then the file name.
    const std::string full = dir.Path().string() + "/A.FDB";
    EXPECT_EQ(ListWith({"A.FDB"}), (Strings{full.substr(full.size() - 11)}));
}

// A relative DataDir is resolved from the current working directory, which this test moves into
// the temporary directory; TearDown moves it back.
TEST_F(StateDatabasesTest, FindResolvesARelativeDataDirAgainstTheWorkingDirectory) {
    fs::create_directory(dir.Path() / "Data");
    Touch(dir.Path() / "Data" / "WY_06FE.FDB");
    fs::current_path(dir.Path());
    DataDir = "Data/";
    Strings list;
    FindStateDatabases(list);
    EXPECT_EQ(list, (Strings{"WY_06FE.FDB"}));
}

// A directory that does not exist yields an empty list rather than an error, and the stale entry
// is still cleared.
TEST_F(StateDatabasesTest, FindGivesAnEmptyListForAMissingDirectory) {
    DataDir = (dir.Path() / "nowhere").string() + "/";
    Strings list{"stale entry"};
    FindStateDatabases(list);
    EXPECT_TRUE(list.empty());
}

TEST_F(StateDatabasesTest, FindUsesDataDirAsStoredWithoutAddingASeparator) {
    // Without a trailing separator the last part of DataDir is a name prefix.
    Touch(dir.Path() / "CA_06FE.FDB");
    Touch(dir.Path() / "AL_06FE.FDB");
    // DataDir ends in "c" with no separator, so the scan looks in dir for names starting with "c".
    // Only CA_06FE.FDB qualifies, which also shows that case is ignored in that prefix.
    DataDir = (dir.Path() / "c").string();
    Strings list;
    FindStateDatabases(list);
    EXPECT_EQ(list, (Strings{"CA_06FE.FDB"}));
}

// Databases are opened from the folder they were found in, whatever the
// program's folder: a list from one folder and files from another would
// offer states that cannot be opened.
TEST_F(StateDatabasesTest, StateDatabasePathConvertsTheCodeAsANumber) {
    ProgramDir = "/usr/bin/";
    DataDir = "/opt/orvex/Data/";
    struct TCase {
        const char* FIPS;
        const char* Path;  // nullptr: no state has that code
    };
    // The code is parsed as a decimal number, so "6", "06" and "+006" all reach California. 3 and
    // 74 are gaps in the code list, and 0 and -6 match no state.
    const std::vector<TCase> cases = {
        {"6", "/opt/orvex/Data/CA_06FE.FDB"},
        {"06", "/opt/orvex/Data/CA_06FE.FDB"},
        {"+006", "/opt/orvex/Data/CA_06FE.FDB"},
        {"78", "/opt/orvex/Data/VI_06FE.FDB"},
        {"1", "/opt/orvex/Data/AL_06FE.FDB"},
        {"3", nullptr},
        {"74", nullptr},
        {"0", nullptr},
        {"-6", nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.FIPS);
        // Pre-filled so the check can see that a code with no state leaves the output string
        // untouched instead of clearing it.
        std::string path = "previous";
        StateDatabasePath(c.FIPS, path);
        EXPECT_EQ(path, c.Path ? c.Path : "previous");
        // The one-argument overload gives the same outcome as an optional, with nullopt where the
        // two-argument form leaves its string alone.
        EXPECT_EQ(StateDatabasePath(c.FIPS), c.Path ? std::optional<std::string>(c.Path) : std::nullopt);
    }
    // Text that is not an optional sign followed only by decimal digits, or that overflows as
    // "99999999999" does, throws TOrvexError before the output string is touched.
    for (const char* bad : {"x", "", "6a", " 6", "6 ", "0x6", "+", "-", "+-6", "99999999999"}) {
        SCOPED_TRACE(bad);
        std::string path = "previous";
        EXPECT_THROW(StateDatabasePath(bad, path), TOrvexError);
        EXPECT_EQ(path, "previous");
    }
}

// Root with states (each with one county) and one child that is not a state.
TSelectorTree StatesTree(const std::vector<std::pair<std::string, std::string>>& states) {
    TSelectorTree tree;
    TSelectorNode& root = tree.AddTopLevel();
    root.SetTexts({"United States"});
    for (const auto& [name, code] : states) {
        TSelectorNode& state = root.AddChild();
        // The texts are label, summary level and state code. Only nodes at level "40" are
        // candidates for pruning, as the Notes node at level "99" shows.
        state.SetTexts({name, "40", code});
        state.AddChild().SetTexts({name + " county", "50", code, "001"});
    }
    // A child that is not a state and must survive every prune.
    root.AddChild().SetTexts({"Notes", "99", "x"});
    TSelectorNode& second = tree.AddTopLevel();  // further top-level nodes are not examined
    second.AddChild().SetTexts({"Texas", "40", "48"});
    return tree;
}

// Collects the first text, the label, of each direct child in order.
Strings ChildLabels(const TSelectorNode& node) {
    Strings labels;
    for (std::size_t i = 0; i < node.ChildCount(); ++i) labels.push_back(node.Child(i).Text(0));
    return labels;
}

// A state is kept when some database file name carries its postal code. The callback gets one
// message per kept state, and the children are walked from last to first, which is why California
// is reported before Alabama.
TEST_F(StateDatabasesTest, PruneKeepsStatesWithADatabaseAndReportsThemBackwards) {
    TSelectorTree tree = StatesTree({{"Alabama", "01"}, {"Alaska", "02"}, {"California", "06"}, {"Texas", "48"}});
    Strings splash;
    PruneSelectorTree(tree, Strings{"AL_06FE.FDB", "CA_06FE.FDB"}, [&](const std::string& s) { splash.push_back(s); });

    EXPECT_EQ(ChildLabels(tree.TopLevel(0)), (Strings{"Alabama", "California", "Notes"}));
    // The children of a kept state, here its county, are left in place.
    EXPECT_EQ(ChildLabels(tree.TopLevel(0).Child(1)), (Strings{"California county"}));
    EXPECT_EQ(splash, (Strings{"Loading data for California", "Loading data for Alabama"}));
    // Only the first top-level node is pruned, so Texas under the second survives even without a
    // database.
    EXPECT_EQ(ChildLabels(tree.TopLevel(1)), (Strings{"Texas"}));
}

TEST_F(StateDatabasesTest, PruneCases) {
    struct TCase {
        const char* Name;
        std::vector<std::pair<std::string, std::string>> States;
        Strings Databases;
        Strings Kept;  // children of the root after pruning
    };
    // The "-1" row shows that a file name matching no state is dropped rather than matching a node
    // whose code is -1. The last row shows that node codes are only parsed when there is at least
    // one database.
    const std::vector<TCase> cases = {
        {"lower-case file name matches no state", {{"California", "06"}}, {"ca_06fe.fdb"}, {"Notes"}},
        {"no database removes every state", {{"Alabama", "01"}, {"California", "06"}}, {}, {"Notes"}},
        {"state code is compared as a number",
         {{"California", "6"}, {"Alabama", "0001"}},
         {"AL_06FE.FDB", "CA_06FE.FDB"},
         {"California", "Alabama", "Notes"}},
        {"file named after no state keeps no node, not even code -1",
         {{"Nowhere", "-1"}, {"Alabama", "01"}},
         {"xx_06FE.FDB", "AL_06FE.FDB"},
         {"Alabama", "Notes"}},
        {"a bad code is not looked at without databases", {{"Broken", "x"}}, {}, {"Notes"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSelectorTree tree = StatesTree(c.States);
        // A null callback is accepted and nothing is reported.
        PruneSelectorTree(tree, c.Databases, nullptr);
        EXPECT_EQ(ChildLabels(tree.TopLevel(0)), c.Kept);
    }
}

// Level "40 " with a trailing blank is not taken as a state level, and a node with only a label
// has no level at all. Both survive a prune with no databases, which would remove any real state.
TEST_F(StateDatabasesTest, PruneLeavesSummaryLevelWithTrailingBlankAlone) {
    TSelectorTree tree;
    TSelectorNode& root = tree.AddTopLevel();
    root.AddChild().SetTexts({"Almost a state", "40 ", "06"});
    root.AddChild().SetTexts({"No level"});
    PruneSelectorTree(tree, Strings{}, nullptr);
    EXPECT_EQ(ChildLabels(root), (Strings{"Almost a state", "No level"}));
}

// With a database present the state codes are parsed, and "0x" is not a decimal number, so the
// prune throws TOrvexError.
TEST_F(StateDatabasesTest, PruneFailsOnAStateCodeThatIsNotANumber) {
    TSelectorTree tree = StatesTree({{"Alabama", "01"}, {"Broken", "0x"}});
    EXPECT_THROW(PruneSelectorTree(tree, Strings{"AL_06FE.FDB"}, nullptr), TOrvexError);
}

// An empty tree stays empty without error. The overload without a list reads the process-wide
// StateDatabases, which TearDown restores.
TEST_F(StateDatabasesTest, PruneUsesTheProcessWideListAndToleratesAnEmptyTree) {
    TSelectorTree empty;
    PruneSelectorTree(empty, Strings{"AL_06FE.FDB"}, nullptr);
    EXPECT_TRUE(empty.Empty());

    StateDatabases = {"CA_06FE.FDB"};
    TSelectorTree tree = StatesTree({{"Alabama", "01"}, {"California", "06"}});
    Strings splash;
    PruneSelectorTree(tree, [&](const std::string& s) { splash.push_back(s); });
    EXPECT_EQ(ChildLabels(tree.TopLevel(0)), (Strings{"California", "Notes"}));
    EXPECT_EQ(splash, (Strings{"Loading data for California"}));
}

}  // namespace
}  // namespace Orvex
