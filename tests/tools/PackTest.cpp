/*
 * Checks PackStates, which turns a source tree (tree.tsv and per-county layer and text files) into
 * one Firebird database per state under Data/ plus the selector tree file. WriteSource writes a
 * small tree of two states; each PackTest gets a fresh copy and TPackOptions pointing at it, with
 * report lines collected for checks. Tests pack, open the result through TStateDatabase under
 * another login, rebuild layers with TBrlShapeFile and compare them with the source files; others
 * check the tree file, repacking, refused tree lists, and that parallel block compression gives
 * the sequential bytes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "TTestSupport.h"
#include "app/C_Global.h"
#include "app/SelectorTreeStream.h"
#include "app/TOrvexError.h"
#include "store/BlockStream.h"
#include "store/ShapefileReadBack.h"
#include "store/TBrlShapeFile.h"
#include "store/TStateDatabase.h"
#include "tools/encode/BlockStreamEncoder.h"
#include "tools/encode/SourceLayerWriter.h"
#include "tools/encode/StatePacker.h"

namespace Orvex {
namespace {

using Orvex::Test::WriteText;

namespace fs = std::filesystem;
using Orvex::Test::ReadDbf;
using Orvex::Test::ReadShapefile;

// The viewer's login differs from the packer's owner on purpose: shipped
// databases must be readable whatever user name the viewer is set to.
const TDatabaseLogin PackerLogin{"PACKER", ""};
const TDatabaseLogin ViewerLogin{"VIEWER", "not-checked"};

// The same county name in UTF-8, the form tree.tsv holds, and in Windows-1252, the form the
// databases and tree file are expected to hold. Each literal is split so the letter after the hex
// escape is not read as part of it.
const std::string DonaAnaUtf8 =
    "Do\xC3\xB1"
    "a Ana";
const std::string DonaAnaCp1252 =
    "Do\xF1"
    "a Ana";

// A tiny source tree: Doña Ana, New Mexico with a polygon (two parts, one of
// them with a hole), a line, a point, a data-only and a META layer; Kent,
// Delaware with its polygon and a stray file. New Mexico comes first, so the
// tree keeps the file's order rather than sorting.
void WriteSource(const fs::path& source) {
    // The # line, the CRLF ending and the blank line must all be accepted; the county code 13 is
    // unpadded while Kent's is 001.
    WriteText(source / "tree.tsv",
              "# state\tcode\tname\tcounty\tname\n"
              "35\tNM\tNew Mexico\t13\t" +
                  DonaAnaUtf8 +
                  "\r\n"
                  "\n"
                  "10\tDE\tDelaware\t001\tKent\n");
    const fs::path nm = source / "NM" / "013";
    const fs::path de = source / "DE" / "001";
    fs::create_directories(nm);
    fs::create_directories(de);
    {
        TSourceLayerWriter layer(nm / "CTYCU", 'P',
                                 {{"NAME", 'S', 100}, {"AREA_SQKM", 'D', 14, 4}, {"NVERTS", 'I', 9}});
        // Three rings of five points start at 0, 5 and 10: an outer box, a box inside it that
        // forms a hole, and a separate box east of both.
        const int parts[] = {0, 5, 10};
        const double x[] = {-107.3, -107.3, -106.3, -106.3, -107.3, -107.0, -106.6, -106.6,
                            -107.0, -107.0, -105.9, -105.9, -105.5, -105.5, -105.9};
        const double y[] = {31.8, 33.05, 33.05, 31.8, 31.8, 32.0, 32.0, 32.4, 32.4, 32.0, 32.0, 32.5, 32.5, 32.0, 32.0};
        layer.AddShape(parts, x, y);
        layer.AddRecord(std::vector<TSourceValue>{DonaAnaCp1252, 9904.8078, std::int64_t{15}});
    }
    {
        TSourceLayerWriter layer(nm / "LKF", 'L', {{"TLID", 'I', 10}, {"FEATURE", 'S', 30}});
        // Coordinates are whole millionths of a degree, so they must come back exactly.
        const double x1[] = {-107.3, -106.887673, -106.3};
        const double y1[] = {33.05, 32.822875, 33.05};
        const double x2[] = {-106.3, -106.3};
        const double y2[] = {33.05, 31.8};
        layer.AddShape({}, x1, y1);
        layer.AddRecord(std::vector<TSourceValue>{std::int64_t{3897}, std::string("County boundary")});
        layer.AddShape({}, x2, y2);
        layer.AddRecord(std::vector<TSourceValue>{std::int64_t{4874}, std::string("State boundary")});
    }
    {
        // A point layer with a single point.
        TSourceLayerWriter layer(nm / "LPT", 'X', {{"NAME", 'S', 100}, {"KIND", 'S', 20}});
        const double x[] = {-106.838321};
        const double y[] = {32.412674};
        layer.AddShape({}, x, y);
        layer.AddRecord(std::vector<TSourceValue>{DonaAnaCp1252, std::string("Interior point")});
    }
    {
        TSourceLayerWriter layer(nm / "MET", 'D', {{"LAYER", 'S', 10}, {"FEATURES", 'I', 9}, {"SOURCE", 'S', 60}});
        // A value holding '|' and, in the next record, a record shorter than the field list must
        // both read back as in the source table.
        layer.AddRecord(std::vector<TSourceValue>{std::string("CTYCU"), std::int64_t{1}, std::string("a|b")});
        layer.AddRecord(std::vector<TSourceValue>{std::string("LKF"), std::int64_t{2}});
    }
    WriteText(nm / "META.txt", "Sample data: " + DonaAnaUtf8 + " County\r\nGenerated for tests.\r\n");
    {
        TSourceLayerWriter layer(de / "CTYCU", 'P', {{"NAME", 'S', 100}});
        const double x[] = {-75.7, -75.7, -75.4, -75.4, -75.7};
        const double y[] = {38.8, 39.3, 39.3, 38.8, 38.8};
        layer.AddShape({}, x, y);
        layer.AddRecord(std::vector<TSourceValue>{std::string("Kent")});
    }
    // Not a layer, so packing must report it and skip it.
    WriteText(de / "NOTES.txt", "not a layer");
}

class PackTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        InitFirebirdEnvironment();
        FillStateTable();
        FillLayerCatalogue();
    }

    // Each test gets its own temporary folder, so packs and source edits never carry over.
    PackTest() {
        source = dir.Path() / "source";
        program = dir.Path() / "program";
        WriteSource(source);
        options.Sources = {source};
        options.DataDir = program / "Data";
        options.TreeFile = program / "Orvex.sct";
        options.Owner = PackerLogin;
        // Collects the report lines so a test can look for warnings.
        options.Report = [this](const std::string& line) { reports.push_back(line); };
    }

    // Rebuilds one layer of a county from its MAPS row, as the viewer does.
    fs::path Rebuild(TStateDatabase& db, const std::string& abrev, bool shapes) {
        EXPECT_TRUE(db.LocateLayer(abrev)) << abrev;
        const fs::path base = dir.Path() / ("out_" + abrev);
        // The attribute blob is written out as a compact stream and rebuilt into a DBF; for shape
        // layers the shape blob is rebuilt with it into a shapefile.
        EXPECT_TRUE(db.ExtractBlobToFile("DBFDATA", fs::path(base).concat(".dbz")));
        TFileSource attributes(fs::path(base).concat(".dbz"));
        if (!shapes) {
            TBrlShapeFile().BuildDbf(attributes, fs::path(base).concat(".dbf"));
            return fs::path(base).concat(".dbf");
        }
        EXPECT_TRUE(db.ExtractBlobToFile("SHPDATA", fs::path(base).concat(".shz")));
        TFileSource shapeStream(fs::path(base).concat(".shz"));
        // The DBF is expected beside the .SHP, which is where the callers look for it.
        TBrlShapeFile().BuildShapefile(shapeStream, attributes, fs::path(base).concat(".SHP"));
        return fs::path(base).concat(".SHP");
    }

    void ExpectSameShapefile(const fs::path& rebuilt, const fs::path& original) {
        const auto a = ReadShapefile(rebuilt);
        const auto b = ReadShapefile(original);
        EXPECT_EQ(a.ShapeType, b.ShapeType);
        ASSERT_EQ(a.Shapes.size(), b.Shapes.size());
        for (std::size_t i = 0; i < a.Shapes.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(a.Shapes[i].PartStarts, b.Shapes[i].PartStarts);
            // Source coordinates are whole millionths of a degree, the stream's
            // resolution, so they come back exactly.
            EXPECT_EQ(a.Shapes[i].X, b.Shapes[i].X);
            EXPECT_EQ(a.Shapes[i].Y, b.Shapes[i].Y);
        }
    }

    void ExpectSameDbf(const fs::path& rebuilt, const fs::path& original) {
        const auto a = ReadDbf(rebuilt);
        const auto b = ReadDbf(original);
        EXPECT_EQ(a.Fields, b.Fields);
        EXPECT_EQ(a.Records, b.Records);
    }

    Orvex::Test::TTempDir dir;
    fs::path source;
    fs::path program;
    TPackOptions options;
    std::vector<std::string> reports;
};

// Six rows: New Mexico's CTYCU, LKF, LPT, MET and META, and Delaware's CTYCU; the stray file adds
// none.
TEST_F(PackTest, LayersReadBackAsTheirSourceUnderAnotherLogin) {
    const TPackSummary summary = PackStates(options);
    EXPECT_EQ(summary.States, 2);
    EXPECT_EQ(summary.Counties, 2);
    EXPECT_EQ(summary.Rows, 6);

    const fs::path nm = source / "NM" / "013";
    TStateDatabase db(ViewerLogin);
    db.Open(program / "Data" / "NM_06FE.FDB");
    // The county is found both as 013 here and as 13 and 1 below, so padding does not matter.
    ASSERT_TRUE(db.SelectCounty("35", "013"));
    for (const char* abrev : {"CTYCU", "LKF", "LPT"}) {
        SCOPED_TRACE(abrev);
        const fs::path rebuilt = Rebuild(db, abrev, true);
        ExpectSameShapefile(rebuilt, nm / (std::string(abrev) + ".shp"));
        ExpectSameDbf(fs::path(rebuilt).replace_extension(".dbf"), nm / (std::string(abrev) + ".dbf"));
    }
    ExpectSameDbf(Rebuild(db, "MET", false), nm / "MET.dbf");

    // The META text is stored in Windows-1252, and data-only rows carry no shapes.
    ASSERT_TRUE(db.LocateLayer("META"));
    const fs::path text = dir.Path() / "meta.txt";
    EXPECT_TRUE(db.ExtractBlobToFile("DBFDATA", text));
    const auto bytes = Orvex::Test::FileBytes(text);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              "Sample data: " + DonaAnaCp1252 + " County\r\nGenerated for tests.\r\n");
    EXPECT_TRUE(db.ExtractBlobToFile("SHPDATA", text));
    EXPECT_EQ(fs::file_size(text), 0u);
    // LKA has no source files, so it has no row.
    EXPECT_FALSE(db.LocateLayer("LKA"));
    db.Close();

    db.Open(program / "Data" / "DE_06FE.FDB");
    ASSERT_TRUE(db.SelectCounty("10", "1"));
    ExpectSameShapefile(Rebuild(db, "CTYCU", true), source / "DE" / "001" / "CTYCU.shp");
    // Delaware's only text file is the stray one, so it gets no META row.
    EXPECT_FALSE(db.LocateLayer("META"));
    db.Close();

    // The stray file is reported, not packed.
    bool warned = false;
    for (const auto& line : reports) warned |= line.find("NOTES.txt") != std::string::npos;
    EXPECT_TRUE(warned);
}

TEST_F(PackTest, TreeFileKeepsSourceOrderCodesAndWindows1252Labels) {
    (void)PackStates(options);
    const TSelectorTreeLoad load = LoadSelectorTree(program / "Orvex.sct");
    ASSERT_EQ(load.Status, TSelectorTreeLoad::TStatus::Loaded) << load.Error;
    ASSERT_EQ(load.Tree.TopLevelCount(), 1u);
    const TSelectorNode& root = load.Tree.TopLevel(0);
    // A single "United States" root holds the states in the source's order, not sorted.
    EXPECT_EQ(root.Text(LabelTLC), "United States");
    EXPECT_EQ(root.StateIndex, StateRoot);
    ASSERT_EQ(root.ChildCount(), 2u);

    struct TExpected {
        std::string State, StateFIPS, County, CountyFIPS;
    };
    const TExpected expected[] = {{"New Mexico", "35", DonaAnaCp1252, "013"}, {"Delaware", "10", "Kent", "001"}};
    for (std::size_t i = 0; i < 2; ++i) {
        const TSelectorNode& state = root.Child(i);
        // State nodes carry their label, "40" and the state FIPS; county nodes carry "50" and both
        // codes, the county FIPS padded to three digits even where the source wrote 13.
        EXPECT_EQ(state.Texts(), (std::vector<std::string>{expected[i].State, "40", expected[i].StateFIPS, "", "0"}));
        ASSERT_EQ(state.ChildCount(), 1u);
        EXPECT_EQ(state.Child(0).Texts(), (std::vector<std::string>{expected[i].County, "50", expected[i].StateFIPS,
                                                                    expected[i].CountyFIPS, "0"}));
    }
}

TEST_F(PackTest, RepackingReplacesOutputsAndAFailedRunKeepsThePreviousDatabase) {
    (void)PackStates(options);
    const fs::path database = program / "Data" / "NM_06FE.FDB";

    // A layer taken out of the source disappears from the rebuilt database.
    for (const char* extension : {".shp", ".shx", ".dbf"})
        fs::remove(source / "NM" / "013" / (std::string("LPT") + extension));
    // With LPT gone, the count drops from six rows to five.
    EXPECT_EQ(PackStates(options).Rows, 5);
    {
        TStateDatabase db(ViewerLogin);
        db.Open(database);
        ASSERT_TRUE(db.SelectCounty("35", "13"));
        EXPECT_FALSE(db.LocateLayer("LPT"));
        EXPECT_TRUE(db.LocateLayer("LKF"));
    }

    // A shape layer without its table fails the run; the database already in
    // place stays whole and no partial file is left behind.
    fs::remove(source / "NM" / "013" / "LKF.dbf");
    // LKF's shapes remain but its table is gone, so the run fails with TOrvexError.
    EXPECT_THROW((void)PackStates(options), TOrvexError);
    {
        TStateDatabase db(ViewerLogin);
        db.Open(database);
        ASSERT_TRUE(db.SelectCounty("35", "13"));
        EXPECT_TRUE(db.LocateLayer("LKF"));
    }
    for (const auto& entry : fs::directory_iterator(program / "Data"))
        EXPECT_EQ(entry.path().extension(), ".FDB") << entry.path();
}

TEST_F(PackTest, BadTreeListsAreRefusedNamingTheLine) {
    struct TCase {
        const char* Name;
        std::string Tree;
        std::string Message;
    };
    const TCase cases[] = {
        {"four fields", "35\tNM\tNew Mexico\t013\n", "tree.tsv:1: 4 fields"},
        {"code of another state", "35\tCA\tNew Mexico\t013\tLuna\n", "postal code NM"},
        {"code that is a path", "35\t../x\tNew Mexico\t013\tLuna\n", "postal code NM"},
        {"state FIPS not digits", "3a\tNM\tNew Mexico\t013\tLuna\n", "bad state FIPS"},
        {"state FIPS not in the table", "03\tNM\tNew Mexico\t013\tLuna\n", "no state has the FIPS code 03"},
        {"county FIPS too long", "35\tNM\tNew Mexico\t0013\tLuna\n", "bad county FIPS"},
        {"name outside Windows-1252", "35\tNM\tNew Mexico\t013\t\xCE\x95\xCE\xBB\n", "Windows-1252"},
        {"empty name", "\n35\tNM\t\t013\tLuna\n", "tree.tsv:2: empty name"},
        {"state listed twice",
         "35\tNM\tNew Mexico\t013\tLuna\n10\tDE\tDelaware\t001\tKent\n"
         "35\tNM\tNew Mexico\t015\tEddy\n",
         "not listed together"},
        {"county listed twice", "35\tNM\tNew Mexico\t013\tLuna\n35\tNM\tNew Mexico\t13\tLuna\n", "listed twice"},
        {"no county", "# nothing\n", "lists no county"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case rewrites the shared tree.tsv and packs again with the same options.
        WriteText(source / "tree.tsv", c.Tree);
        try {
            (void)PackStates(options);
            ADD_FAILURE() << "no error";
        } catch (const TOrvexError& error) {
            EXPECT_NE(std::string(error.what()).find(c.Message), std::string::npos) << error.what();
        }
    }
    // Every case failed, so no run may have written the tree file.
    EXPECT_FALSE(fs::exists(program / "Orvex.sct"));
}

TEST(PackCompressionTest, ParallelStreamEqualsTheSequentialOne) {
    constexpr std::uint32_t blockSize = 4096;
    std::vector<std::uint8_t> data(3 * blockSize + 17);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 5));
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{blockSize}, std::size_t{blockSize + 1}, data.size()}) {
        for (const unsigned threads : {1u, 3u}) {
            SCOPED_TRACE(std::to_string(size) + " bytes, " + std::to_string(threads) + " threads");
            const std::span<const std::uint8_t> input(data.data(), size);
            const auto parallel = CompressBlockStreamParallel(input, blockSize, 1, threads);
            // The parallel stream must equal the sequential one byte for byte, whatever the thread
            // count.
            EXPECT_EQ(parallel, CompressBlockStream(input, blockSize, 1));
            TMemorySource packed(parallel);
            TMemorySink plain;
            // And it must decode back to the input.
            EXPECT_TRUE(DecompressBlockStream(packed, plain, blockSize));
            EXPECT_EQ(plain.Bytes(), std::vector<std::uint8_t>(input.begin(), input.end()));
        }
    }
}

}  // namespace
}  // namespace Orvex
