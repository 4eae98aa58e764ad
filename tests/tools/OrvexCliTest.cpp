/*
 * Runs the orvex-cli executable end to end as a shell command and checks its exit code, its
 * printed text and the files it leaves on disk. OrvexCliTest gives each test a temporary folder,
 * plus the Cli and In helpers that point the tool's settings and file arguments into that folder.
 * OrvexCliExportTest packs one state database once per suite with PackStates, then runs export and
 * list commands against that shared program folder, each test with its own config folder. The
 * cases cover refused writes, exports running at the same time, killed exports and a database
 * server that goes away; usage and I/O errors exit with 2.
 */
#include <gtest/gtest.h>
#include <shapefil.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <thread>

#include "TTestServer.h"
#include "TTestSupport.h"
#include "app/C_Global.h"
#include "store/BlockStream.h"
#include "store/FirebirdClient.h"
#include "tools/encode/BlockStreamEncoder.h"
#include "tools/encode/CompactStreamWriter.h"
#include "tools/encode/SourceLayerWriter.h"
#include "tools/encode/StatePacker.h"

namespace Orvex {
namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the caller runs anything on the file; any existing file is replaced.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::vector<std::uint8_t> ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened yields an empty vector, because the failed stream gives no
    // characters.
    return {std::istreambuf_iterator<char>(in), {}};
}

// The files of a folder other than the given ones, hidden temporaries included.
std::vector<std::string> FilesBesides(const fs::path& folder, const std::vector<std::string>& expected) {
    std::vector<std::string> others;
    // Every entry counts, folders too, so a folder a test creates (such as readonly) must be among
    // the expected names.
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (std::find(expected.begin(), expected.end(), name) == expected.end()) others.push_back(name);
    }
    return others;
}

// The prefix that runs a command as an ordinary user, who is refused what a
// folder's mode refuses (root is not); nothing when there is no way to.
std::optional<std::string> AsOrdinaryUser() {
    // A user who is not root is already refused by folder modes, so an empty prefix is returned
    // rather than nullopt.
    if (::geteuid() != 0) return std::string();
    if (::access("/usr/bin/setpriv", X_OK) != 0) return std::nullopt;
    // Switches the real and effective ids to 65534 and drops supplementary groups, so only the
    // "others" bits of a mode apply to the command; the trailing space lets callers append the
    // command directly.
    return std::string("setpriv --reuid=65534 --regid=65534 --clear-groups ");
}

class OrvexCliTest : public ::testing::Test {
protected:
    // Runs orvex-cli with its own settings directory; stdout and stderr go to output.
    int Cli(const std::string& arguments, std::string* output = nullptr) {
        // Pointing XDG_CONFIG_HOME into the test folder keeps the settings the tool stores (such
        // as UI.reg) out of the user's own; 2>&1 puts error messages into output. The arguments
        // reach the shell unquoted, so paths must come through In.
        return Orvex::Test::RunCommand(
            "XDG_CONFIG_HOME='" + (dir.Path() / "config").string() + "' " ORVEX_CLI_PATH " " + arguments + " 2>&1",
            output);
    }
    // Single quotes keep spaces in the temporary path from splitting the argument.
    std::string In(const char* name) const { return "'" + (dir.Path() / name).string() + "'"; }

    Orvex::Test::TTempDir dir;
};

// Shared by the compact streams here and the packed source layer below; ExpectOneWholeExport
// checks the feature count against it.
constexpr int Squares = 20000;

// A compact shape stream of many squares and its attribute stream, big
// enough that a write limit of a few kilobytes stops their build.
void WriteSquareStreams(const fs::path& shz, const fs::path& dbz) {
    std::vector<TCompactShape> squares;
    std::vector<std::vector<std::string>> records;
    for (int i = 0; i < Squares; ++i) {
        // Lays unit squares on a grid 200 wide, e.g. i = 201 gives x0 = 1, y0 = 1; the five points
        // close each ring on its start.
        const double x0 = i % 200, y0 = i / 200;
        squares.push_back({{}, {}, {x0, x0, x0 + 1, x0 + 1, x0}, {y0, y0 + 1, y0 + 1, y0, y0}});
        records.push_back({"Square " + std::to_string(i)});
    }
    // 5 is the shapefile polygon type, as 3 (checked against SHPT_ARC below) is the line type.
    WriteFile(shz, WriteCompactShapeStream(5, squares));
    const std::vector<TCompactField> fields = {{'S', "NAME", 20, 0}};
    WriteFile(dbz, WriteCompactAttributeStream(fields, records));
}

TEST_F(OrvexCliTest, BuildsLeaveNothingBehindOnError) {
    // The first half of the build cases pairs good inputs with a bad one, so each failure comes
    // after the tool has opened or started writing its outputs.
    WriteSquareStreams(dir.Path() / "good.shz", dir.Path() / "good.dbz");
    // A hand-written attribute stream whose header line fails to parse.
    WriteFile(dir.Path() / "bad.dbz", {'S', '|', 'A', '|', 'x', '\n'});  // a width that is no number
    auto cut = ReadFile(dir.Path() / "good.shz");
    // Halving the good shape stream ends it in the middle, so the build fails partway through
    // writing the shapes.
    cut.resize(cut.size() / 2);
    WriteFile(dir.Path() / "cut.shz", cut);
    const std::vector<std::string> inputs = {"good.shz", "good.dbz", "bad.dbz", "cut.shz"};
    const std::string cases[] = {
        "build " + In("good.shz") + " " + In("bad.dbz") + " " + In("out.shp"),
        "build " + In("cut.shz") + " " + In("good.dbz") + " " + In("out.shp"),
        "build-dbf " + In("bad.dbz") + " " + In("out.dbf"),
    };
    for (const std::string& arguments : cases) {
        std::string output;
        EXPECT_EQ(Cli(arguments, &output), 2) << arguments << ": " << output;
        // Checked after each case, so output or temporaries left by one failing case are caught
        // before the next runs.
        EXPECT_EQ(FilesBesides(dir.Path(), inputs), std::vector<std::string>{}) << arguments;
    }
}

// Failures name the file the user asked for, never a temporary, and the
// system's reason; nothing of the output stays.
TEST_F(OrvexCliTest, WriteFailuresNameTheFinalFileAndTheReason) {
    WriteSquareStreams(dir.Path() / "in.shz", dir.Path() / "in.dbz");
    // readonly is listed because the second half of the test creates it.
    const std::vector<std::string> inputs = {"in.shz", "in.dbz", "readonly"};
    const fs::path out = dir.Path() / "out.shp";
    const std::string build = "build " + In("in.shz") + " " + In("in.dbz") + " ";

    // A file size limit (in 512-byte blocks) makes the system refuse the writes.
    std::string output;
    // trap '' XFSZ ignores the signal sent on passing the limit, so the write fails with "File too
    // large" instead of killing the tool, and the tool has to report and clean up itself.
    EXPECT_EQ(Orvex::Test::RunCommand(
                  "ulimit -f 64; trap '' XFSZ; " ORVEX_CLI_PATH " " + build + In("out.shp") + " 2>&1", &output),
              2);
    // The prefix out.sh matches any of the set's files, whichever reaches the limit first.
    EXPECT_NE(output.find("Cannot write file " + (dir.Path() / "out.sh").string()), std::string::npos) << output;
    EXPECT_NE(output.find(": File too large"), std::string::npos) << output;
    // The temporaries' name prefix must not leak into the message.
    EXPECT_EQ(output.find(".orvex-"), std::string::npos) << output;
    EXPECT_EQ(FilesBesides(dir.Path(), inputs), std::vector<std::string>{});

    const auto ordinaryUser = AsOrdinaryUser();
    if (!ordinaryUser) GTEST_SKIP() << "running as root without setpriv: a read-only folder would not refuse root";
    const fs::path readOnly = dir.Path() / "readonly";
    fs::create_directory(readOnly);
    // The test folder becomes traversable by others, so the ordinary user can reach readonly
    // inside it.
    fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    // readonly loses all write bits; the ordinary user counts as "others" and may only read and
    // enter it.
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    output.clear();
    EXPECT_EQ(
        Orvex::Test::RunCommand(
            *ordinaryUser + ORVEX_CLI_PATH " " + build + "'" + (readOnly / "out.shp").string() + "' 2>&1", &output),
        2);
    // The whole output is this one line: the final file's name and the system's reason, nothing
    // more.
    EXPECT_EQ(output, "orvex-cli: Cannot create file " + (readOnly / "out.shp").string() + ": Permission denied\n");
    EXPECT_TRUE(fs::is_empty(readOnly));
}

// A program folder with one state database: New Mexico, Doña Ana (35:013),
// with a polygon layer big enough that two exports of it overlap, a data-only
// layer and the metadata text. Packed once for the suite.
class OrvexCliExportTest : public ::testing::Test {
protected:
    // Runs once for all tests of the fixture; the packed program folder is shared, so tests that
    // export into it first clear ShapeExport.
    static void SetUpTestSuite() {
        InitFirebirdEnvironment();
        FillStateTable();
        FillLayerCatalogue();
        // Allocated here and freed in TearDownTestSuite, since the folder must live across all the
        // suite's tests.
        suiteDir = new Orvex::Test::TTempDir();
        const fs::path source = suiteDir->Path() / "source";
        const fs::path county = source / "NM" / "013";
        fs::create_directories(county);
        // The county code 13 is written without padding, while the tests ask for 35:013 and 35:13.
        std::ofstream(source / "tree.tsv") << "35\tNM\tNew Mexico\t13\tDona Ana\n";
        {
            // Each writer lives in its own block, so it is destroyed before the next layer is
            // written and before PackStates reads the source.
            TSourceLayerWriter layer(county / "CTYCU", 'P', {{"NAME", 'S', 20}, {"ID", 'I', 9}});
            for (int i = 0; i < Squares; ++i) {
                // Squares 0.001 degrees wide from (-107, 32), 200 to a row: i = 20000 gives 100
                // rows, 0.2 by 0.1 degrees in all.
                const double x0 = -107 + (i % 200) * 0.001, y0 = 32 + (i / 200) * 0.001;
                const double x[] = {x0, x0, x0 + 0.001, x0 + 0.001, x0};
                const double y[] = {y0, y0 + 0.001, y0 + 0.001, y0, y0};
                // An empty part list gives a shape of one part.
                layer.AddShape({}, x, y);
                layer.AddRecord(std::vector<TSourceValue>{std::string("Square"), std::int64_t{i}});
            }
        }
        {
            // A data-only layer: records and no shapes.
            TSourceLayerWriter layer(county / "MET", 'D', {{"LAYER", 'S', 10}});
            layer.AddRecord(std::vector<TSourceValue>{std::string("CTYCU")});
        }
        std::ofstream(county / "META.txt") << "Sample data\r\n";
        TPackOptions options;
        options.Sources = {source};
        options.DataDir = Program() / "Data";
        options.TreeFile = Program() / "Orvex.sct";
        options.Owner = {"PACKER", ""};
        options.Level = 1;
        // Writes the state databases under Data/ and the tree file Orvex.sct into the program
        // folder.
        PackStates(options);
    }
    static void TearDownTestSuite() {
        delete suiteDir;
        suiteDir = nullptr;
    }
    static fs::path Program() { return suiteDir->Path() / "program"; }
    // Where an export lands when no --out or chosen export path applies, named by the state and
    // county labels.
    static fs::path CountyDir() { return Program() / "ShapeExport" / "New Mexico" / "Dona Ana"; }

    std::string Export(const std::string& arguments) const {
        // config is a per-test member, so settings stored by one test's runs never reach another
        // test.
        return "XDG_CONFIG_HOME='" + (config.Path()).string() + "' " ORVEX_CLI_PATH " export --program-dir '" +
               Program().string() + "' --layers CTYCU,MET,META " + arguments + " 2>&1";
    }

    // A whole shapefile set that GDAL reads, and no temporary or decoded stream beside it.
    static void ExpectOneWholeExport() {
        std::string info;
        const fs::path shp = CountyDir() / "TIGER00FE_NM_Dona Ana_Counties 2006.shp";
        // ogrinfo -ro -so -al prints a read-only summary of every layer; a set that is cut short,
        // or mixes files of two writers, fails to open or shows another feature count.
        EXPECT_EQ(Orvex::Test::RunCommand("ogrinfo -ro -so -al '" + shp.string() + "' 2>&1", &info), 0) << info;
        EXPECT_NE(info.find("Feature Count: " + std::to_string(Squares)), std::string::npos) << info;
        std::vector<std::string> leftovers;
        for (const auto& entry : fs::directory_iterator(CountyDir())) {
            const std::string name = entry.path().filename().string();
            // Dot files are the exports' temporaries; .shz and .dbz files are undecoded streams.
            if (name.starts_with(".") || name.ends_with(".shz") || name.ends_with(".dbz") ||
                name.find("partial") != std::string::npos)
                leftovers.push_back(name);
        }
        EXPECT_EQ(leftovers, std::vector<std::string>{});
    }

    static Orvex::Test::TTempDir* suiteDir;
    Orvex::Test::TTempDir config;
};

Orvex::Test::TTempDir* OrvexCliExportTest::suiteDir = nullptr;

// The first loop runs one process with two jobs, given the same county in two spellings; the
// second runs two processes at once. Three rounds give an overlap more chances to happen.
TEST_F(OrvexCliExportTest, OneCountyExportedTwiceAtOnceEndsWithOneWholeSet) {
    for (int round = 0; round < 3; ++round) {
        fs::remove_all(Program() / "ShapeExport");
        std::string output;
        // 35:13 and 35:013 must resolve to the same county, and the two jobs must still end with
        // one set.
        EXPECT_EQ(Orvex::Test::RunCommand(Export("--jobs 2 35:13 35:013"), &output), 0) << output;
        ExpectOneWholeExport();
    }
    for (int round = 0; round < 3; ++round) {
        fs::remove_all(Program() / "ShapeExport");
        std::string output;
        const std::string one = Export("35:013");
        // Each subshell prints its own exit code with a tag, and wait makes the command return
        // only after both exports have ended.
        EXPECT_EQ(Orvex::Test::RunCommand("(" + one + "; echo \"first=$?\") & (" + one + "; echo \"second=$?\") & wait",
                                          &output),
                  0);
        EXPECT_NE(output.find("first=0"), std::string::npos) << output;
        EXPECT_NE(output.find("second=0"), std::string::npos) << output;
        ExpectOneWholeExport();
    }
}

// An export killed while it writes leaves its temporaries; the next export
// of the county removes them and writes the whole set.
TEST_F(OrvexCliExportTest, TheNextExportClearsWhatAKilledOneLeft) {
    fs::remove_all(Program() / "ShapeExport");
    const std::string dir = "'" + CountyDir().string() + "'";
    std::string output;
    // Starts an export in the background, polls up to 3000 times for a .orvex- temporary in the
    // county folder, kills the export with SIGKILL and counts the temporaries left. grep -c prints
    // 0 yet exits 1 when nothing matches, so || true keeps the exit code 0 while the count stays
    // in output.
    ASSERT_EQ(Orvex::Test::RunCommand(
                  Export("35:013") + " >/dev/null 2>/dev/null & pid=$!; i=0; while [ $i -lt 3000 ] && ! ls -A " + dir +
                      " 2>/dev/null | grep -q '^\\.orvex-'; do i=$((i+1)); done; kill -9 "
                      "$pid; wait $pid 2>/dev/null; ls -A " +
                      dir + " | grep -c '^\\.orvex-' || true",
                  &output),
              0)
        << output;
    // A count of 0 means the export was not caught while it wrote, so there is nothing for the
    // next export to clear.
    if (std::stoi(output) == 0) GTEST_SKIP() << "the export ended before it could be killed while writing";
    ASSERT_EQ(Orvex::Test::RunCommand(Export("35:013"), &output), 0) << output;
    ExpectOneWholeExport();
}

// A listing of every file below dir with its size and change time.
std::string Snapshot(const fs::path& dir) {
    std::string listing;
    // %C@ is the inode change time, which moves on any write or mode change; sorting removes the
    // dependence on traversal order.
    EXPECT_EQ(Orvex::Test::RunCommand("find '" + dir.string() + "' -printf '%p %s %C@\\n' | sort", &listing), 0);
    return listing;
}

// A program folder the user cannot write is still the data set, but the
// cache and the exports go to the user's folders; an export folder that
// cannot be written is reported by name and reason.
TEST_F(OrvexCliExportTest, AReadOnlyProgramFolderIsLeftAloneAndExportsGoToTheUsersFolders) {
    const auto ordinaryUser = AsOrdinaryUser();
    if (!ordinaryUser) GTEST_SKIP() << "running as root without setpriv: a read-only folder would not refuse root";
    Orvex::Test::TTempDir work;
    // A copy of the shared program folder, so its modes can be changed without touching the one
    // other tests use.
    const fs::path program = work.Path() / "program";
    fs::create_directories(program);
    fs::copy(Program() / "Data", program / "Data");
    fs::copy_file(Program() / "Orvex.sct", program / "Orvex.sct");
    const fs::path home = work.Path() / "home";
    fs::create_directory(home);
    const auto readable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec;
    // work is made traversable by others and home writable by all, since the ordinary user is
    // neither owner nor group.
    fs::permissions(work.Path(), readable);
    fs::permissions(home, fs::perms::all);
    for (const auto& entry : fs::recursive_directory_iterator(program))
        fs::permissions(entry.path(), entry.is_directory() ? readable : fs::perms::owner_read | fs::perms::others_read);
    fs::permissions(program, readable & ~fs::perms::owner_write);
    // Taken after every mode change, since a mode change alters the change times the listing
    // holds.
    const std::string before = Snapshot(program);
    // The user's own database engine configuration, not the one of the test process.
    const std::string user = "env -u FIREBIRD -u FIREBIRD_LOCK HOME='" + home.string() + "' XDG_CONFIG_HOME='" +
                             (home / "config").string() + "' XDG_CACHE_HOME='" + (home / "cache").string() + "' " +
                             *ordinaryUser;
    std::string output;
    EXPECT_EQ(Orvex::Test::RunCommand(
                  user + ORVEX_CLI_PATH " export --program-dir '" + program.string() + "' --layers CTYCU 35:013 2>&1",
                  &output),
              0)
        << output;
    // With the program folder not writable, the export lands under HOME/ShapeExport.
    EXPECT_TRUE(
        fs::exists(home / "ShapeExport" / "New Mexico" / "Dona Ana" / "TIGER00FE_NM_Dona Ana_Counties 2006.shp"))
        << output;
    // Neither a cache nor an export may have been written below the program folder.
    EXPECT_EQ(Snapshot(program), before);

    // An --out inside the read-only program folder is refused with exit code 2 and a message that
    // names that folder.
    EXPECT_EQ(Orvex::Test::RunCommand(user + ORVEX_CLI_PATH " export --program-dir '" + program.string() + "' --out '" +
                                          (program / "out").string() + "' --layers CTYCU 35:013 2>&1",
                                      &output),
              2)
        << output;
    EXPECT_NE(output.find("orvex-cli: Cannot create file " + (program / "out").string() + ": Permission denied\n"),
              std::string::npos)
        << output;
    // Writable again, so that an ordinary user running the tests can remove it.
    fs::permissions(program, fs::perms::owner_write, fs::perm_options::add);
}

// A data set named with --data is read where it is and written nowhere; the
// export lands in --out. A folder that is no data set says what to do.
TEST_F(OrvexCliExportTest, DataSetsAreReadWhereTheyAreAndExportsLandInTheOutFolder) {
    Orvex::Test::TTempDir work;
    // The space in the folder name checks that paths are quoted on their way through the tool.
    const fs::path set = work.Path() / "my data";
    fs::create_directories(set);
    fs::copy(Program() / "Data", set / "Data");
    fs::copy_file(Program() / "Orvex.sct", set / "Orvex.sct");
    const std::string before = Snapshot(set);
    const std::string environment = "HOME='" + work.Path().string() + "' XDG_CONFIG_HOME='" + config.Path().string() +
                                    "' XDG_CACHE_HOME='" + (work.Path() / "cache").string() + "' ";
    std::string output;
    EXPECT_EQ(Orvex::Test::RunCommand(environment + ORVEX_CLI_PATH " list --data '" + set.string() + "' 2>&1", &output),
              0)
        << output;
    // Each county line holds the code, the county label and its layers, separated by tabs.
    EXPECT_NE(output.find("35:013\tDona Ana\tCTYCU,META,MET"), std::string::npos) << output;
    const fs::path out = work.Path() / "out";
    EXPECT_EQ(Orvex::Test::RunCommand(environment + ORVEX_CLI_PATH " export --data '" + set.string() + "' --out '" +
                                          out.string() + "' --layers CTYCU 35:013 2>&1",
                                      &output),
              0)
        << output;
    EXPECT_TRUE(fs::exists(out / "New Mexico" / "Dona Ana" / "TIGER00FE_NM_Dona Ana_Counties 2006.shp")) << output;
    EXPECT_NE(output.find("Exported to " + out.string() + "/"), std::string::npos) << output;
    EXPECT_EQ(Snapshot(set), before);

    // Without --out: the export folder chosen in the viewer; a program folder
    // named with --program-dir keeps its own ShapeExport/.
    const fs::path chosen = work.Path() / "chosen";
    // A settings file in registry export text, stored in this test's config folder, that sets the
    // viewer's ExportPath to chosen.
    Orvex::Test::WriteText(config.Path() / "Software/Brellon/TIGERLines/Viewer.reg",
                           "Windows Registry Editor Version 5.00\n\n"
                           "[HKEY_CURRENT_USER\\Software\\Brellon\\TIGERLines\\Viewer]\n"
                           "\"ExportPath\"=\"" +
                               chosen.string() + "\"\n");
    // Cleared so that ExpectOneWholeExport below checks the --program-dir run of this loop alone.
    fs::remove_all(Program() / "ShapeExport");
    for (const std::string& from : {"--data '" + set.string() + "'", "--program-dir '" + Program().string() + "'"})
        EXPECT_EQ(Orvex::Test::RunCommand(
                      environment + ORVEX_CLI_PATH " export " + from + " --layers CTYCU 35:013 2>&1", &output),
                  0)
            << output;
    // The --data run followed the viewer's ExportPath.
    EXPECT_TRUE(fs::exists(chosen / "New Mexico" / "Dona Ana" / "TIGER00FE_NM_Dona Ana_Counties 2006.shp"));
    // The --program-dir run wrote into the program folder's ShapeExport/ in spite of ExportPath.
    ExpectOneWholeExport();

    // The out folder holds only exported files, so list refuses it with exit code 2 and says what
    // a data set must hold.
    EXPECT_EQ(Orvex::Test::RunCommand(environment + ORVEX_CLI_PATH " list --data '" + out.string() + "' 2>&1", &output),
              2);
    EXPECT_NE(output.find(out.string() + " holds no Orvex.sct. Choose a folder that holds Orvex.sct and Data/"),
              std::string::npos)
        << output;
}

// The files below a folder with their bytes, by path relative to it.
std::map<std::string, std::string> FilesBelow(const fs::path& folder) {
    std::map<std::string, std::string> files;
    // With the error_code overload a missing folder gives an empty map instead of an exception.
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).string()] = Orvex::Test::ReadText(entry.path());
    return files;
}

// A value of the login shipped beside orvex-cli ("UserName", "Password").
std::string ShippedLogin(const std::string& name) {
    std::ifstream reg(fs::path(ORVEX_CLI_PATH).parent_path() / "Database.reg");
    // Matches a line such as "UserName"="abc" and returns the text between the prefix and the
    // line's last quote, here abc; a missing file or line gives an empty string.
    const std::string prefix = "\"" + name + "\"=\"";
    for (std::string line; std::getline(reg, line);)
        if (line.starts_with(prefix)) return line.substr(prefix.size(), line.rfind('"') - prefix.size());
    return {};
}

TEST_F(OrvexCliExportTest, ServerDataSetsExportWhatTheLocalSetExportsToSeveralProcessesAtOnce) {
    // The server takes the same login the tool ships with, so the tool can connect to it with its
    // defaults.
    Orvex::Test::TTestServer server(ShippedLogin("UserName"), ShippedLogin("Password"));
    // Only the New Mexico database is put on the server; the set folder below holds the tree file
    // and Server.conf but no Data/.
    fs::copy_file(Program() / "Data" / "NM_06FE.FDB", server.DataDir() / "NM_06FE.FDB");
    Orvex::Test::TTempDir work;
    const fs::path set = work.Path() / "on server";
    fs::create_directories(set);
    fs::copy_file(Program() / "Orvex.sct", set / "Orvex.sct");
    Orvex::Test::WriteText(set / "Server.conf", "Host = 127.0.0.1\nPort = " + std::to_string(server.Port()) +
                                                    "\nPath = " + (server.DataDir() / "").string() + "\n");
    const std::string environment = "HOME='" + work.Path().string() + "' XDG_CONFIG_HOME='" + config.Path().string() +
                                    "' XDG_CACHE_HOME='" + (work.Path() / "cache").string() + "' ";
    const auto exportTo = [&](const std::string& from, const fs::path& out) {
        return environment + ORVEX_CLI_PATH " export " + from + " --out '" + out.string() +
               "' --layers CTYCU,MET,META 35:013 2>&1";
    };
    std::string output;
    // The local export is the reference set the server runs are compared with; without it the
    // comparisons below mean nothing, hence ASSERT.
    ASSERT_EQ(
        Orvex::Test::RunCommand(exportTo("--program-dir '" + Program().string() + "'", work.Path() / "local"), &output),
        0)
        << output;
    std::vector<std::string> outputs(3);
    std::vector<int> codes(3, -1);
    std::vector<std::thread> runs;
    for (std::size_t i = 0; i < outputs.size(); ++i)
        runs.emplace_back([&, i] {
            codes[i] = Orvex::Test::RunCommand(
                exportTo("--data '" + set.string() + "'", work.Path() / ("remote" + std::to_string(i))), &outputs[i]);
        });
    // All runs are joined before their results are read.
    for (std::thread& run : runs) run.join();
    const auto local = FilesBelow(work.Path() / "local");
    // The reference size is fixed, so an empty or short local set cannot make the comparisons
    // pass.
    EXPECT_EQ(local.size(), 8u);
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        EXPECT_EQ(codes[i], 0) << outputs[i];
        // Each server run must give the local set byte for byte.
        EXPECT_EQ(FilesBelow(work.Path() / ("remote" + std::to_string(i))), local);
    }

    EXPECT_EQ(Orvex::Test::RunCommand(environment + ORVEX_CLI_PATH " list --data '" + set.string() + "' 2>&1", &output),
              0)
        << output;
    EXPECT_NE(output.find("35:013\tDona Ana\tCTYCU,META,MET"), std::string::npos) << output;

    // The server gone: the run ends with a message naming it, exit code 2.
    server.Stop();
    EXPECT_EQ(Orvex::Test::RunCommand(exportTo("--data '" + set.string() + "'", work.Path() / "after"), &output), 2);
    // After the server stops, the message must name its address and port.
    EXPECT_NE(output.find("127.0.0.1:" + std::to_string(server.Port())), std::string::npos) << output;
    // The message must not reveal the shipped password.
    EXPECT_EQ(output.find(ShippedLogin("Password")), std::string::npos) << output;
}

TEST_F(OrvexCliTest, VersionIsPrinted) {
    std::string output;
    EXPECT_EQ(Cli("--version", &output), 0);
    EXPECT_EQ(output, "orvex-cli " ORVEX_VERSION "\n");
}

TEST_F(OrvexCliTest, DecodeExitsZeroOnACleanStream) {
    std::vector<std::uint8_t> plain(1'300'000);
    // Varied bytes, so the compressed stream has real content to decode.
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 9));
    WriteFile(dir.Path() / "in.z", CompressBlockStream(plain, StreamBlockSize));
    EXPECT_EQ(Cli("decode " + In("in.z") + " " + In("out")), 0);
    EXPECT_EQ(ReadFile(dir.Path() / "out"), plain);
}

TEST_F(OrvexCliTest, DecodeNamesTheFailedBlockAndKeepsTheBlocksBefore) {
    const std::vector<std::uint8_t> block(StreamBlockSize, 'a');
    std::vector<std::uint8_t> plain;
    for (int i = 0; i < 4; ++i) plain.insert(plain.end(), block.begin(), block.end());
    auto packed = CompressBlockStream(plain, StreamBlockSize);
    // Dropping the last two bytes cuts the final block; blocks are counted from 0, so it is named
    // block 3.
    packed.resize(packed.size() - 2);  // the fourth block is cut short
    WriteFile(dir.Path() / "in.z", packed);
    std::string output;
    EXPECT_EQ(Cli("decode " + In("in.z") + " " + In("out"), &output), 1);
    EXPECT_NE(output.find("block 3"), std::string::npos) << output;
    // The three whole blocks before the cut are still written.
    EXPECT_EQ(ReadFile(dir.Path() / "out").size(), 3u * StreamBlockSize);
}

// A file of zero blocks that decodes to more than 256 times its size plus
// 64 MiB is stopped at that bound, as a blob from a state database is.
TEST_F(OrvexCliTest, DecodeStopsAtTheBoundOfItsInputSize) {
    const std::vector<std::uint8_t> packed = ZeroBlocksPastTheirLimit();
    WriteFile(dir.Path() / "in.z", packed);
    const std::uint64_t limit = DecodedSizeLimit(packed.size());
    std::string output;
    EXPECT_EQ(Cli("decode " + In("in.z") + " " + In("out"), &output), 1);
    EXPECT_NE(output.find("limit of " + std::to_string(limit) + " bytes"), std::string::npos) << output;
    // The output may be partly written but never past the bound.
    EXPECT_LE(fs::file_size(dir.Path() / "out"), limit);
}

TEST_F(OrvexCliTest, BuildAndBuildDbfWriteReadableFiles) {
    const std::vector<TCompactShape> lines = {{{}, {}, {-106.5, -106.4}, {32.3, 32.4}},
                                              {{}, {}, {-106.3, -106.2, -106.1}, {32.1, 32.2, 32.0}}};
    // Type 3 is the shapefile line type; one line of two points and one of three.
    WriteFile(dir.Path() / "lines.shz", WriteCompactShapeStream(3, lines));
    const std::vector<TCompactField> fields = {{'S', "NAME", 30, 0}, {'D', "LEN", 12, 4}};
    // The second name is not plain ASCII, so the attribute text has to pass through the DBF build.
    const std::vector<std::vector<std::string>> records = {{"Main St", "1.5"}, {"Doña Ana Rd", "2.25"}};
    WriteFile(dir.Path() / "lines.dbz", WriteCompactAttributeStream(fields, records));

    ASSERT_EQ(Cli("build " + In("lines.shz") + " " + In("lines.dbz") + " " + In("out.shp")), 0);
    SHPHandle shp = SHPOpen((dir.Path() / "out.shp").c_str(), "rb");
    ASSERT_NE(shp, nullptr);
    int count = 0, type = 0;
    // shapelib reports the record count and shape type from the header.
    SHPGetInfo(shp, &count, &type, nullptr, nullptr);
    SHPClose(shp);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(type, SHPT_ARC);

    ASSERT_EQ(Cli("build-dbf " + In("lines.dbz") + " " + In("alone.dbf")), 0);
    DBFHandle dbf = DBFOpen((dir.Path() / "alone.dbf").c_str(), "rb");
    ASSERT_NE(dbf, nullptr);
    EXPECT_EQ(DBFGetRecordCount(dbf), 2);
    // Record and field indices count from 0, so this is the second record's LEN, 2.25.
    EXPECT_DOUBLE_EQ(DBFReadDoubleAttribute(dbf, 1, 1), 2.25);
    DBFClose(dbf);
}

TEST_F(OrvexCliTest, NameFollowsTheStoredSettings) {
    std::string output;
    // The first run finds no settings, stores the defaults and names the file by labels.
    ASSERT_EQ(Cli("name California 6 Sonoma 97 BLK00", &output), 0) << output;
    EXPECT_EQ(output, "TIGER00FE_CA_Sonoma_Census Blocks 2000\n");

    // The first run stored the defaults; switch two options by hand.
    const fs::path settings = dir.Path() / "config/Software/Brellon/TIGERLines/UI.reg";
    std::ifstream in(settings);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    in.close();
    for (const char* name : {"\"SFUseCountyFIPS\"=dword:00000000", "\"SFUseLayerAbrev\"=dword:00000000"}) {
        const auto at = text.find(name);
        ASSERT_NE(at, std::string::npos) << name;
        // Replaces the last character of the match, the final 0 of dword:00000000, so the option
        // reads dword:00000001.
        text[at + std::string(name).size() - 1] = '1';
    }
    std::ofstream(settings, std::ios::trunc) << text;
    output.clear();
    // With both options switched, the name carries the county FIPS and the layer's abbreviation in
    // place of labels.
    ASSERT_EQ(Cli("name California 06 Sonoma 097 BLK00", &output), 0) << output;
    EXPECT_EQ(output, "TIGER00FE_CA_097_BLK00\n");
}

TEST_F(OrvexCliTest, ErrorsExitTwoWithTheirMessage) {
    struct TCase {
        std::string Arguments;
        const char* Message;
    };
    const TCase cases[] = {
        {"decode " + In("missing") + " " + In("out"), "Cannot open file"},
        {"build-dbf " + In("missing.dbz") + " " + In("out.dbf"), "Cannot open file"},
        {"name California six Sonoma 97 BLK00", "not a valid integer"},
        {"decode onlyone", "DST"},
        {"frobnicate", ""},
    };
    for (const auto& c : cases) {
        std::string output;
        EXPECT_EQ(Cli(c.Arguments, &output), 2) << c.Arguments;
        EXPECT_NE(output.find(c.Message), std::string::npos) << c.Arguments << ": " << output;
    }
    std::string help;
    // Help for a command exits 0 and names its SRC argument.
    EXPECT_EQ(Cli("decode --help", &help), 0);
    EXPECT_NE(help.find("SRC"), std::string::npos);
}

}  // namespace
}  // namespace Orvex
