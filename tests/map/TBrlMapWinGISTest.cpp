/*
 * Exercises TBrlMapWinGIS::ProcessLayers in draw and export modes against a California state
 * database built in a temporary program directory. Also covers IdentifyAt on drawn layers, the
 * labelled-layer settings, and runs against a test database server. Helpers build compact shape
 * and attribute streams, pack them in blocks and store them as rows keyed by county and layer
 * abbreviation. TRecordingMap stands in for the map, so drawn files, colours, captions and labels
 * can be read back. Drawing builds scratch shapefile sets named by layer, state, county and a
 * database identity after a "~"; exporting writes named sets under ShapeExport/<state>/<county>.
 * Other tests cover stop requests, refused re-entry, concurrent runs and failures that must leave
 * no partial files.
 */
#include <gtest/gtest.h>
#include <shapefil.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "TTestServer.h"
#include "TTestSupport.h"
#include "app/C_Global.h"
#include "app/DataSet.h"
#include "app/StateDatabases.h"
#include "app/TOrvexError.h"
#include "map/TBrlMapWinGIS.h"
#include "map/TLabelledLayers.h"
#include "map/TRecordingMap.h"
#include "tools/encode/BlockStreamEncoder.h"
#include "tools/encode/CompactStreamWriter.h"
#include "tools/encode/StateDatabaseWriter.h"

namespace Orvex {
namespace {

using Orvex::Test::ReadText;

namespace fs = std::filesystem;
using Test::TRecordingMap;

const TDatabaseLogin Login{"ORVEXTEST", "not-a-real-secret"};

// Rows hold streams compressed in blocks of StreamBlockSize, the block size the reader is given.
std::vector<std::uint8_t> Packed(const std::vector<std::uint8_t>& plain) {
    return CompressBlockStream(plain, StreamBlockSize);
}

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A unit square from x0 to x0+1 and y 0 to 1, so a drawn set's lowest x shows which row or
// database it came from.
std::vector<std::uint8_t> SquareStream(double x0) {
    const TCompactShape square{{}, {}, {x0, x0, x0 + 1, x0 + 1, x0}, {0, 1, 1, 0, 0}};
    return WriteCompactShapeStream(ShapeTypePolygon, std::span(&square, 1));
}

std::vector<std::uint8_t> LineStream() {
    const TCompactShape line{{}, {}, {0, 0.5, 1}, {0, 0.5, 0.25}};
    return WriteCompactShapeStream(ShapeTypeArc, std::span(&line, 1));
}

std::vector<std::uint8_t> PointStream() {
    const TCompactShape point{{}, {}, {0.5}, {0.5}};
    return WriteCompactShapeStream(ShapeTypePoint, std::span(&point, 1));
}

// One record with a 20-character NAME string and a 9-digit ID integer.
std::vector<std::uint8_t> Attributes(const std::string& name) {
    const std::vector<TCompactField> fields = {{'S', "NAME", 20, 0}, {'I', "ID", 9, 0}};
    const std::vector<std::vector<std::string>> records = {{name, "1"}};
    return WriteCompactAttributeStream(fields, records);
}

// Searches only up to LastLayerIndex and returns -1 when the abbreviation is not there.
int LayerIndex(const std::string& abrev) {
    for (int i = 0; i <= LastLayerIndex; ++i)
        if (Layers[i].Abrev == abrev) return i;
    return -1;
}

// Hides every layer, then shows only the listed ones.
void ShowOnly(std::initializer_list<const char*> abrevs) {
    for (auto& layer : Layers) layer.Show = false;
    for (const char* abrev : abrevs) Layers[LayerIndex(abrev)].Show = true;
}

// A polygon layer of count squares, big enough that two builds of it overlap.
std::vector<std::uint8_t> ManySquaresStream(int count) {
    std::vector<TCompactShape> squares;
    for (int i = 0; i < count; ++i) {
        // Squares fill rows of 200 and then move one unit up: i = 201 gives x0 = 1 and y0 = 1.
        const double x0 = i % 200, y0 = i / 200;
        squares.push_back({{}, {}, {x0, x0, x0 + 1, x0 + 1, x0}, {y0, y0 + 1, y0 + 1, y0, y0}});
    }
    return WriteCompactShapeStream(ShapeTypePolygon, squares);
}

std::vector<std::uint8_t> ManyAttributes(int count) {
    const std::vector<TCompactField> fields = {{'S', "NAME", 20, 0}, {'I', "ID", 9, 0}};
    std::vector<std::vector<std::string>> records;
    for (int i = 0; i < count; ++i) records.push_back({"Square " + std::to_string(i), std::to_string(i)});
    return WriteCompactAttributeStream(fields, records);
}

// Shape and record counts of a shapefile set; -1 where a file does not open.
std::pair<int, int> SetCounts(const fs::path& shp) {
    // -1 is kept when a file will not open, so a missing file differs from an empty one.
    int shapes = -1, records = -1;
    if (SHPHandle handle = SHPOpen(shp.c_str(), "rb")) {
        SHPGetInfo(handle, &shapes, nullptr, nullptr, nullptr);
        SHPClose(handle);
    }
    fs::path dbf = shp;
    if (DBFHandle handle = DBFOpen(dbf.replace_extension(".dbf").c_str(), "rb")) {
        records = DBFGetRecordCount(handle);
        DBFClose(handle);
    }
    return {shapes, records};
}

// The files of a folder that a finished run must not leave: temporaries and decoded streams.
std::vector<std::string> Leftovers(const fs::path& folder) {
    std::vector<std::string> found;
    std::error_code ignored;
    // The error_code form yields no entries for a missing folder instead of throwing.
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
        const std::string name = entry.path().filename().string();
        // Dot-files are temporaries and ".partial" marks a file still being written. Decoded
        // .shz/.dbz streams count only outside Scratch, where the scratch cache may keep them.
        if (name.starts_with(".") || name.find(".partial") != std::string::npos ||
            ((name.ends_with(".shz") || name.ends_with(".dbz")) && !folder.string().ends_with("Scratch")))
            found.push_back(name);
    }
    return found;
}

// The scratch file of a layer of a county with extension ext, whatever database identity it carries.
fs::path ScratchFile(const fs::path& programDir, const std::string& stem, const std::string& ext) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(programDir / "Scratch", ignored)) {
        const std::string name = entry.path().filename().string();
        // Matching stem plus "~" lets the database identity after the tilde be anything.
        if (name.starts_with(stem + "~") && name.ends_with(ext)) return entry.path();
    }
    return {};
}

// A pid that belonged to a process that has ended, or 0 when none could be found.
long DeadPid() {
    std::string output;
    // The shell prints its own pid and exits, so that pid has just ended. kill with signal 0 only
    // tests for existence, and ESRCH confirms no process has taken the pid; otherwise 0 is
    // returned.
    if (Orvex::Test::RunCommand("sh -c 'echo $$'", &output) != 0) return 0;
    const long pid = std::stol(output);
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH ? pid : 0;
}

// A program directory with California's database: county 1 has a polygon,
// a line (stored as lower-case "lka"), a point, an attribute-only layer and a
// metadata text; county 3 has only the polygon.
class TBrlMapWinGISTest : public ::testing::Test {
protected:
    void SetUp() override {
        FillStateTable();
        FillLayerCatalogue();
        LastLayerIndex = 72;
        // Each layer gets its own colour, so any drawn colour can be traced back to its catalogue
        // entry.
        for (int i = 0; i <= 72; ++i) Layers[i].Color = 0x100 + i;
        ProgramDir = dir.Path().string() + "/";
        // Data, scratch and export paths all lie inside the temporary directory.
        UseDataSet(PlacesFor(ProgramDir, ProgramDir), "", ProgramDir + "ShapeExport/");
        fs::create_directories(dir.Path() / "Data");
        // StopRequested is a shared global, so it is cleared before every test.
        StopRequested = false;
    }

    // Read-only, as shipped databases are: the database engine stamps the
    // file of a writable one at every attachment, which the scratch cache
    // takes for a new database.
    void WriteDatabase(const std::function<void(TStateDatabaseWriter&)>& rows, bool readOnly = true) {
        // Every test writes the same database path, replacing what an earlier call in the test
        // wrote only after the file is removed.
        TStateDatabaseWriter writer(dir.Path() / "Data" / "CA_06FE.FDB", Login);
        rows(writer);
        writer.Close(readOnly);
    }

    static void AddRow(TStateDatabaseWriter& writer, int county, const std::string& mapType,
                       const std::vector<std::uint8_t>& shapes, const std::vector<std::uint8_t>& attributes) {
        const auto packedShapes = Packed(shapes);
        const auto packedAttributes = Packed(attributes);
        TMemorySource shapeSource(packedShapes);
        TMemorySource attributeSource(packedAttributes);
        writer.AddMap(6, county, mapType, &shapeSource, &attributeSource);
    }

    // The line layer is stored as "lka" yet drawn and exported as LKA, so map types are matched
    // regardless of case.
    void WriteSampleDatabase() {
        WriteDatabase([](TStateDatabaseWriter& w) {
            AddRow(w, 1, "CTYCU", SquareStream(0), Attributes("Sonoma"));
            AddRow(w, 1, "lka", LineStream(), Attributes("Main St"));
            AddRow(w, 1, "LPT", PointStream(), Attributes("Tower"));
            AddRow(w, 1, "ALT", {}, Attributes("Alt name"));
            AddRow(w, 1, "META", {}, Bytes("Metadata of county 1\r\n"));
            AddRow(w, 3, "CTYCU", SquareStream(5), Attributes("Napa"));
        });
    }

    // recorder points at the newest engine's map. Each status event records
    // "county:abrev@LayerCount" as it stands at that moment, then calls onEvent, through which
    // tests stop or re-enter a run midway.
    std::unique_ptr<TBrlMapWinGIS> Engine() {
        auto map = std::make_unique<TRecordingMap>();
        recorder = map.get();
        auto engine = std::make_unique<TBrlMapWinGIS>(std::move(map), Login);
        engine->OnMapStatusMessage = [this](TBrlMapWinGIS& sender, const std::string&, const std::string&,
                                            const std::string&, const std::string& county, const std::string& abrev) {
            events.push_back(county + ":" + abrev + "@" + std::to_string(sender.LayerCount()));
            if (onEvent) onEvent(sender);
        };
        return engine;
    }

    fs::path ExportDir() const { return dir.Path() / "ShapeExport" / "California" / "Sonoma"; }

    Orvex::Test::TTempDir dir;
    TRecordingMap* recorder = nullptr;
    std::vector<std::string> events;
    std::function<void(TBrlMapWinGIS&)> onEvent;
    // Napa (003) holds only the polygon layer.
    const std::vector<TTigerLayerData> sonomaAndNapa = {{"06", "California", "001", "Sonoma"},
                                                        {"06", "California", "003", "Napa"}};
};

TEST_F(TBrlMapWinGISTest, DrawAddsShownLayersInCatalogueOrderWithTheirColours) {
    WriteSampleDatabase();
    ShowOnly({"CTYCU", "LKA", "LPT", "ALT", "META"});
    auto engine = Engine();
    // The second argument is the index of the last county to process: 1 takes both counties, 0
    // only Sonoma.
    EXPECT_EQ(engine->ProcessLayers(sonomaAndNapa, 1, ModeShowShape), RunCompleted);

    // Ten steps: five shown layers for each of two counties, counted even where Napa has no row.
    EXPECT_EQ(engine->TotalSteps(), 10);
    // Four drawn layers: Sonoma's polygon, line and point plus Napa's polygon. The "@" number is
    // LayerCount as each event fires, so it rises only after drawable layers.
    EXPECT_EQ(engine->LayerCount(), 4);
    // Data-only layers raise their event but are neither counted nor drawn.
    EXPECT_EQ(events, (std::vector<std::string>{"001:CTYCU@0", "001:LKA@1", "001:LPT@2", "001:META@3", "001:ALT@3",
                                                "003:CTYCU@3"}));
    ASSERT_EQ(recorder->Layers.size(), 4u);
    // A scratch set lies in Scratch/, is named prefix, "~", then at least one identity character,
    // and ends in ".shp".
    const auto scratchSet = [&](std::size_t layer, const std::string& prefix) {
        const fs::path& file = recorder->Layers[layer].File;
        const std::string name = file.filename().string();
        return file.parent_path() == dir.Path() / "Scratch" && name.starts_with(prefix + "~") &&
               name.size() > prefix.size() + 5 && file.extension() == ".shp";
    };
    EXPECT_TRUE(scratchSet(0, "CTYCU_06_001")) << recorder->Layers[0].File;
    EXPECT_EQ(recorder->Layers[0].Fill, Layers[0].Color);
    EXPECT_EQ(recorder->Layers[0].Line, 0u);
    EXPECT_TRUE(scratchSet(1, "LKA_06_001")) << recorder->Layers[1].File;
    EXPECT_EQ(recorder->Layers[1].Line, Layers[LayerIndex("LKA")].Color);
    EXPECT_EQ(recorder->Layers[2].Point, Layers[LayerIndex("LPT")].Color);
    EXPECT_TRUE(scratchSet(3, "CTYCU_06_003")) << recorder->Layers[3].File;
    // Each layer is named for the legend as the layer grid names it; both counties' alike.
    for (const std::size_t layer : {0u, 3u}) EXPECT_EQ(recorder->Layers[layer].Caption, Layers[0].LongName);
    EXPECT_EQ(recorder->Layers[1].Caption, Layers[LayerIndex("LKA")].LongName);
    EXPECT_FALSE(Layers[0].LongName.empty());

    // Napa's scratch set holds one polygon record.
    SHPHandle shp = SHPOpen(recorder->Layers[3].File.c_str(), "rb");
    ASSERT_NE(shp, nullptr);
    int count = 0, type = 0;
    SHPGetInfo(shp, &count, &type, nullptr, nullptr);
    SHPClose(shp);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(type, SHPT_POLYGON);
}

TEST_F(TBrlMapWinGISTest, LabelledPolygonLayersAreToldTheirNameFieldNowAndWhenDrawn) {
    WriteSampleDatabase();
    ShowOnly({"CTYCU", "LKA", "LPT"});
    auto engine = Engine();
    // Lines and points are never labelled, whatever the list says.
    engine->SetLabelledLayers({"CTYCU", "LKA", "LPT"});
    ASSERT_EQ(engine->ProcessLayers(sonomaAndNapa, 1, ModeShowShape), RunCompleted);
    ASSERT_EQ(recorder->Layers.size(), 4u);
    // Both county polygons are labelled by NAME; the line and point layers never receive a label
    // call.
    for (const std::size_t county : {0u, 3u}) EXPECT_EQ(recorder->Layers[county].LabelField, "NAME");
    for (const std::size_t other : {1u, 2u}) EXPECT_EQ(recorder->Layers[other].LabelFieldCalls, 0);

    // A change reaches the layers on the map without a new run.
    const auto calls = recorder->Calls;
    // Relabelling applies to layers already on the map, and the recorder's call count shows no
    // other map call was made.
    engine->SetLabelledLayers({"LKA"});
    for (const std::size_t county : {0u, 3u}) EXPECT_EQ(recorder->Layers[county].LabelField, "");
    engine->SetLabelledLayers({"CTYCU"});
    for (const std::size_t county : {0u, 3u}) EXPECT_EQ(recorder->Layers[county].LabelField, "NAME");
    for (const std::size_t other : {1u, 2u}) EXPECT_EQ(recorder->Layers[other].LabelFieldCalls, 0);
    EXPECT_EQ(recorder->Calls, calls);

    // Without labels a drawn layer is never told a field.
    engine->SetLabelledLayers({});
    // Cleared so only the layers of the next run are checked.
    recorder->RemoveAllLayers();
    ASSERT_EQ(engine->ProcessLayers(sonomaAndNapa, 1, ModeShowShape), RunCompleted);
    for (const auto& layer : recorder->Layers) EXPECT_EQ(layer.LabelFieldCalls, 0);
}

TEST_F(TBrlMapWinGISTest, SecondDrawingReusesTheScratchCache) {
    WriteSampleDatabase();
    ShowOnly({"CTYCU"});
    auto engine = Engine();
    (void)engine->ProcessLayers(sonomaAndNapa, 0, ModeShowShape);
    // The first drawing left a decoded .shz beside the set. After it is removed, a second drawing
    // that does not bring it back reused the cached set without decoding.
    const fs::path shz = ScratchFile(dir.Path(), "CTYCU_06_001", ".shz");
    ASSERT_TRUE(fs::exists(shz));
    fs::remove(shz);
    (void)engine->ProcessLayers(sonomaAndNapa, 0, ModeShowShape);
    EXPECT_EQ(ScratchFile(dir.Path(), "CTYCU_06_001", ".shz"), fs::path()) << "the cached set was decoded again";
    // The recorder keeps the first run's layer, so two layers means one was added per run.
    EXPECT_EQ(recorder->Layers.size(), 2u);
}

TEST_F(TBrlMapWinGISTest, EveryLayerIsDrawnUpToTheDrawnLayerLimit) {
    // Two counties with the 65 drawable layers of the first categories each: 130 drawable pairs.
    WriteDatabase([](TStateDatabaseWriter& w) {
        const auto square = SquareStream(0);
        const auto attributes = Attributes("x");
        for (int county : {1, 3})
            for (int i = 0; i < 65; ++i) AddRow(w, county, Layers[i].Abrev, square, attributes);
    });
    // The first 65 catalogue entries are shown, the drawable layers of the first categories.
    for (int i = 0; i <= 72; ++i) Layers[i].Show = i < 65;
    // 254 × 65 = 16510 layers must fit under the default limit.
    auto engine = Engine();
    // The largest state, every drawable layer of each of its 254 counties, fits.
    EXPECT_GE(engine->DrawnLayerLimit(), 254 * 65);
    (void)engine->ProcessLayers(sonomaAndNapa, 1, ModeShowShape);
    EXPECT_EQ(recorder->Layers.size(), 130u);
    EXPECT_EQ(engine->LayerCount(), 130);

    // Past the limit the layers are counted but not drawn.
    engine->SetDrawnLayerLimit(126);
    recorder->Layers.clear();
    (void)engine->ProcessLayers(sonomaAndNapa, 1, ModeShowShape);
    EXPECT_EQ(recorder->Layers.size(), 126u);
    EXPECT_EQ(engine->LayerCount(), 130);
}

TEST_F(TBrlMapWinGISTest, AnIdentifyNamesTheCountyOfEachDrawnLayer) {
    WriteSampleDatabase();
    ShowOnly({"CTYCU"});
    auto engine = Engine();
    (void)engine->ProcessLayers(sonomaAndNapa, 1, ModeShowShape);
    ASSERT_EQ(recorder->Layers.size(), 2u);
    for (auto& layer : recorder->Layers) {
        // The recording map is told each layer is a polygon that selects shape 0 wherever clicked.
        layer.ShapeType = ShapeTypePolygon;
        layer.Selection = {0};
    }
    ASSERT_EQ(engine->IdentifyAt(0, 0, 0xFF, 0xFF00), IdentifyFound);
    const auto& hits = engine->Hits();
    ASSERT_EQ(hits.size(), 2u);
    // Napa was drawn later and so lies on top; each hit names the county its layer was drawn for.
    EXPECT_EQ(hits[0].Abrev + " " + hits[0].CountyName + " " + hits[0].StateFIPS + ":" + hits[0].CountyFIPS,
              "CTYCU Napa 06:003");
    EXPECT_EQ(hits[1].Abrev + " " + hits[1].CountyName + " " + hits[1].StateFIPS + ":" + hits[1].CountyFIPS,
              "CTYCU Sonoma 06:001");
    EXPECT_EQ(hits[0].Fields.at(0).FieldValue, "Napa");
}

TEST_F(TBrlMapWinGISTest, ExportWritesEachKindOfLayer) {
    WriteSampleDatabase();
    ShowOnly({"CTYCU", "ALT", "META"});
    SFPrefix = "T";
    SFYear = SFEdition = SFUseStateFIPS = SFUseStateName = SFUseCountyFIPS = false;
    SFUseLayerAbrev = true;
    auto engine = Engine();
    // Export counts the attribute-only ALT and the META text as layers, unlike drawing: three in
    // all.
    EXPECT_EQ(engine->ProcessLayers(sonomaAndNapa, 0, ModeExportShape), RunCompleted);
    EXPECT_EQ(engine->LayerCount(), 3);

    std::set<std::string> files;
    for (const auto& entry : fs::directory_iterator(ExportDir())) files.insert(entry.path().filename().string());
    // A polygon layer gives a full shapefile set with .prj and .cpg, ALT gives a table and its
    // .cpg, and META gives a text file.
    EXPECT_EQ(files, (std::set<std::string>{"T_CA_Sonoma_CTYCU.shp", "T_CA_Sonoma_CTYCU.shx", "T_CA_Sonoma_CTYCU.dbf",
                                            "T_CA_Sonoma_CTYCU.prj", "T_CA_Sonoma_CTYCU.cpg", "T_CA_Sonoma_ALT.dbf",
                                            "T_CA_Sonoma_ALT.cpg", "T_CA_Sonoma_META.txt"}));
    EXPECT_EQ(ReadText(ExportDir() / "T_CA_Sonoma_META.txt"), "Metadata of county 1\r\n");
    EXPECT_NE(ReadText(ExportDir() / "T_CA_Sonoma_CTYCU.prj").find("North_American_1983"), std::string::npos);
}

TEST_F(TBrlMapWinGISTest, RepeatedExportKeepsShapefileSetsAndRewritesTheRest) {
    WriteSampleDatabase();
    ShowOnly({"CTYCU", "ALT", "META"});
    SFPrefix = "";
    SFYear = SFEdition = SFUseStateFIPS = SFUseStateName = SFUseCountyFIPS = false;
    SFUseLayerAbrev = true;
    auto engine = Engine();
    (void)engine->ProcessLayers(sonomaAndNapa, 0, ModeExportShape);
    // Each file is overwritten with a marker, to see which ones the second export rewrites.
    for (const char* name : {"CA_Sonoma_CTYCU.dbf", "CA_Sonoma_ALT.dbf", "CA_Sonoma_META.txt"}) {
        std::ofstream(ExportDir() / name, std::ios::trunc) << "marker";
    }
    (void)engine->ProcessLayers(sonomaAndNapa, 0, ModeExportShape);
    // An existing shapefile set is skipped as a whole, while lone tables and texts are written
    // again.
    EXPECT_EQ(ReadText(ExportDir() / "CA_Sonoma_CTYCU.dbf"), "marker") << "an existing set must be left alone";
    EXPECT_NE(ReadText(ExportDir() / "CA_Sonoma_ALT.dbf"), "marker");
    EXPECT_NE(ReadText(ExportDir() / "CA_Sonoma_META.txt"), "marker");
    for (const auto& entry : fs::directory_iterator(ExportDir()))
        EXPECT_EQ(entry.path().string().find(".partial"), std::string::npos) << entry.path();
}

TEST_F(TBrlMapWinGISTest, StopEndsTheRunBetweenLayers) {
    WriteSampleDatabase();
    ShowOnly({"CTYCU", "LKA", "LPT"});
    SFPrefix = "";
    SFUseLayerAbrev = true;
    auto engine = Engine();
    // When LKA's event fires, LayerCount is already 1, so the run stops before writing LKA.
    onEvent = [](TBrlMapWinGIS& sender) {
        if (sender.LayerCount() == 1) StopRequested = true;
    };
    EXPECT_EQ(engine->ProcessLayers(sonomaAndNapa, 1, ModeExportShape), RunStopped);
    // The run clears the stop flag as it ends.
    EXPECT_FALSE(StopRequested);
    EXPECT_EQ(engine->LayerCount(), 1);
    EXPECT_TRUE(fs::exists(ExportDir() / "CA_Sonoma_CTYCU.shp"));
    EXPECT_FALSE(fs::exists(ExportDir() / "CA_Sonoma_LKA.shp"));
}

TEST_F(TBrlMapWinGISTest, StopPressedBeforeARunIsDropped) {
    WriteSampleDatabase();
    ShowOnly({"CTYCU"});
    auto engine = Engine();
    // A stop set before the run is cleared at its start, so the run completes and draws both
    // counties.
    StopRequested = true;
    EXPECT_EQ(engine->ProcessLayers(sonomaAndNapa, 1, ModeShowShape), RunCompleted);
    EXPECT_EQ(recorder->Layers.size(), 2u);
}

TEST_F(TBrlMapWinGISTest, EmptyRunsRaiseNoEvent) {
    WriteSampleDatabase();
    auto engine = Engine();
    ShowOnly({"CTYCU"});
    // An empty county list with last index -1 has no steps.
    EXPECT_EQ(engine->ProcessLayers({}, -1, ModeShowShape), RunCompleted);
    EXPECT_EQ(engine->TotalSteps(), 0);
    ShowOnly({});
    // With no layer shown, no event fires and nothing is drawn.
    EXPECT_EQ(engine->ProcessLayers(sonomaAndNapa, 1, ModeShowShape), RunCompleted);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(recorder->Layers.empty());
}

TEST_F(TBrlMapWinGISTest, ASecondRunIsRefusedWhileOneIsUnderWay) {
    WriteSampleDatabase();
    ShowOnly({"CTYCU"});
    auto engine = Engine();
    bool refused = false;
    // A run started from an event of a run under way throws TOrvexError; the outer run still
    // completes, and Running() is false afterwards.
    onEvent = [&](TBrlMapWinGIS& sender) {
        try {
            (void)sender.ProcessLayers(sonomaAndNapa, 1, ModeShowShape);
        } catch (const TOrvexError&) {
            refused = true;
        }
    };
    EXPECT_EQ(engine->ProcessLayers(sonomaAndNapa, 0, ModeShowShape), RunCompleted);
    EXPECT_TRUE(refused);
    EXPECT_FALSE(engine->Running());
}

TEST_F(TBrlMapWinGISTest, NamesThatAreNoPlainDirectoryNameAreRefused) {
    WriteSampleDatabase();
    ShowOnly({"CTYCU"});
    auto engine = Engine();
    // Empty names, dot entries and names with either slash cannot be a county folder; rfind from 0
    // tests that the message starts with "Cannot create file ".
    for (const char* name : {"..", ".", "", "a/b", "a\\b"}) {
        const std::vector<TTigerLayerData> county = {{"06", "California", "001", name}};
        try {
            (void)engine->ProcessLayers(county, 0, ModeExportShape);
            ADD_FAILURE() << "accepted '" << name << "'";
        } catch (const TOrvexError& error) {
            EXPECT_EQ(std::string(error.what()).rfind("Cannot create file ", 0), 0u) << error.what();
        }
    }
    // Nothing is written to the export root or the program directory instead.
    EXPECT_FALSE(fs::exists(dir.Path() / "ShapeExport" / "CTYCU.shp"));
    EXPECT_FALSE(fs::exists(dir.Path() / "CA_CTYCU.shp"));
}

TEST_F(TBrlMapWinGISTest, AFailedBuildLeavesNoSetToReuse) {
    // The shape stream announces two records but holds one.
    auto broken = SquareStream(0);
    broken[16] = 2;
    WriteDatabase([&](TStateDatabaseWriter& w) { AddRow(w, 1, "CTYCU", broken, Attributes("Sonoma")); });
    ShowOnly({"CTYCU"});
    SFPrefix = "";
    SFUseLayerAbrev = true;
    auto engine = Engine();
    // The failed drawing leaves Scratch empty and ends the run. The export that follows fails the
    // same way and leaves the county folder empty.
    EXPECT_THROW((void)engine->ProcessLayers(sonomaAndNapa, 0, ModeShowShape), TOrvexError);
    for (const auto& entry : fs::directory_iterator(dir.Path() / "Scratch")) ADD_FAILURE() << "left " << entry.path();
    EXPECT_FALSE(engine->Running());
    EXPECT_THROW((void)engine->ProcessLayers(sonomaAndNapa, 0, ModeExportShape), TOrvexError);
    for (const auto& entry : fs::directory_iterator(ExportDir())) ADD_FAILURE() << "left " << entry.path();
}

TEST_F(TBrlMapWinGISTest, ADamagedBlockStreamIsAnError) {
    // Dropping the last byte truncates the packed stream; the error names the DBFDATA column it
    // came from.
    auto packed = Packed(Attributes("Sonoma"));
    packed.resize(packed.size() - 1);
    WriteDatabase([&](TStateDatabaseWriter& w) {
        TMemorySource attributes(packed);
        w.AddMap(6, 1, "META", nullptr, &attributes);
    });
    ShowOnly({"META"});
    auto engine = Engine();
    try {
        (void)engine->ProcessLayers(sonomaAndNapa, 0, ModeExportShape);
        FAIL() << "a truncated stream was exported";
    } catch (const TOrvexError& error) {
        EXPECT_NE(std::string(error.what()).find("DBFDATA"), std::string::npos) << error.what();
    }
    for (const auto& entry : fs::directory_iterator(ExportDir())) ADD_FAILURE() << "left " << entry.path();
}

// Two engines (as the viewer and orvex-cli, or two export workers) write the
// same county into one folder at the same moment, in both modes: each run
// ends without error and one whole set is left, with no temporary beside it.
TEST_F(TBrlMapWinGISTest, TwoRunsWritingOneCountyAtOnceLeaveOneWholeSet) {
    // 20000 squares keep each build long enough for the two runs to overlap.
    constexpr int Squares = 20000;
    WriteDatabase([](TStateDatabaseWriter& w) {
        AddRow(w, 1, "CTYCU", ManySquaresStream(Squares), ManyAttributes(Squares));
        AddRow(w, 1, "ALT", {}, Attributes("Alt name"));
        AddRow(w, 1, "META", {}, Bytes("Metadata of county 1\r\n"));
    });
    ShowOnly({"CTYCU", "ALT", "META"});
    SFPrefix = "";
    SFYear = SFEdition = SFUseStateFIPS = SFUseStateName = SFUseCountyFIPS = false;
    SFUseLayerAbrev = true;
    const std::vector<TTigerLayerData> sonoma = {sonomaAndNapa[0]};
    for (const char* mode : {ModeExportShape, ModeShowShape}) {
        for (int round = 0; round < 4; ++round) {
            fs::remove_all(dir.Path() / "ShapeExport");
            fs::remove_all(dir.Path() / "Scratch");
            std::string errors[2];
            fs::path drawn[2];
            // Each run has its own map, engine and stop flag; only the files on disk are shared.
            auto run = [&](int i) {
                try {
                    auto map = std::make_unique<TRecordingMap>();
                    TRecordingMap* recording = map.get();
                    std::atomic<bool> stop = false;
                    TBrlMapWinGIS engine(std::move(map), Login);
                    engine.SetStopFlag(stop);
                    (void)engine.ProcessLayers(sonoma, 0, mode);
                    // In draw mode, each run's first drawn file is kept, to check that both drew
                    // one shared scratch set.
                    if (!recording->Layers.empty()) drawn[i] = recording->Layers[0].File;
                } catch (const std::exception& error) {
                    // Any std::exception is recorded, not only TOrvexError.
                    errors[i] = error.what();
                }
            };
            std::thread other(run, 1);
            run(0);
            other.join();
            EXPECT_EQ(errors[0], "") << mode;
            EXPECT_EQ(errors[1], "") << mode;
            // mode is a const char*, so it is compared as a std::string.
            if (mode == std::string(ModeExportShape)) {
                EXPECT_EQ(SetCounts(ExportDir() / "CA_Sonoma_CTYCU.shp"), std::make_pair(Squares, Squares));
                // The code page file names "1252".
                EXPECT_EQ(ReadText(ExportDir() / "CA_Sonoma_ALT.cpg"), "1252");
                EXPECT_EQ(ReadText(ExportDir() / "CA_Sonoma_META.txt"), "Metadata of county 1\r\n");
                EXPECT_EQ(Leftovers(ExportDir()), std::vector<std::string>{}) << mode;
            } else {
                // Both runs drew the same scratch set, and it is complete.
                EXPECT_EQ(drawn[0], drawn[1]);
                EXPECT_EQ(SetCounts(drawn[0]), std::make_pair(Squares, Squares));
                EXPECT_EQ(Leftovers(dir.Path() / "Scratch"), std::vector<std::string>{}) << mode;
            }
        }
    }
}

// A run that fails on its layer while another run writes the same file names
// (two counties given the same name here) must not take the other's files.
TEST_F(TBrlMapWinGISTest, AFailingRunLeavesTheFilesOfALiveOneAlone) {
    constexpr int Squares = 20000;
    auto broken = SquareStream(0);
    broken[16] = 2;  // two records announced, one held
    WriteDatabase([&](TStateDatabaseWriter& w) {
        AddRow(w, 1, "CTYCU", ManySquaresStream(Squares), ManyAttributes(Squares));
        AddRow(w, 3, "CTYCU", broken, Attributes("Napa"));
    });
    ShowOnly({"CTYCU"});
    SFPrefix = "";
    SFYear = SFEdition = SFUseStateFIPS = SFUseStateName = SFUseCountyFIPS = false;
    SFUseLayerAbrev = true;
    const std::vector<TTigerLayerData> good = {{"06", "California", "001", "Sonoma"}};
    // County 003 is given the name Sonoma, so its failing export writes the same file names as the
    // good one.
    const std::vector<TTigerLayerData> failing = {{"06", "California", "003", "Sonoma"}};

    std::atomic<bool> finished = false;
    int failures = 0;
    std::thread failer([&] {
        std::atomic<bool> stop = false;
        // An export run needs no map, so no map is given.
        TBrlMapWinGIS engine(nullptr, Login);
        engine.SetStopFlag(stop);
        // The failer repeats until the good runs are done, so its failures overlap their exports.
        while (!finished) {
            try {
                (void)engine.ProcessLayers(failing, 0, ModeExportShape);
            } catch (const TOrvexError&) {
                ++failures;
            }
        }
    });
    std::vector<std::string> errors;
    {
        std::atomic<bool> stop = false;
        TBrlMapWinGIS engine(nullptr, Login);
        engine.SetStopFlag(stop);
        for (int round = 0; round < 5; ++round) {
            // The set is removed before each round; otherwise the good run would skip the existing
            // set and write nothing.
            for (const char* ext : {".shp", ".shx", ".dbf", ".prj", ".cpg"})
                fs::remove(ExportDir() / (std::string("CA_Sonoma_CTYCU") + ext));
            try {
                (void)engine.ProcessLayers(good, 0, ModeExportShape);
                EXPECT_EQ(SetCounts(ExportDir() / "CA_Sonoma_CTYCU.shp"), std::make_pair(Squares, Squares));
            } catch (const std::exception& error) {
                errors.push_back(error.what());
            }
        }
    }
    finished = true;
    failer.join();
    EXPECT_EQ(errors, std::vector<std::string>{});
    // At least one failure shows the failing run really ran alongside.
    EXPECT_GT(failures, 0);
    EXPECT_EQ(Leftovers(ExportDir()), std::vector<std::string>{});
}

// A state database replaced while the program runs: the next drawing shows
// the new database's layer, not the scratch set of the old one.
TEST_F(TBrlMapWinGISTest, TheScratchCacheFollowsAReplacedDatabase) {
    WriteDatabase([](TStateDatabaseWriter& w) { AddRow(w, 1, "CTYCU", SquareStream(0), Attributes("Old")); });
    const fs::path database = dir.Path() / "Data" / "CA_06FE.FDB";
    ShowOnly({"CTYCU"});
    auto engine = Engine();
    (void)engine->ProcessLayers(sonomaAndNapa, 0, ModeShowShape);

    // The database is removed and written again with a square at x = 5; the next drawing must
    // build a new set rather than reuse the old one.
    fs::remove(database);
    WriteDatabase([](TStateDatabaseWriter& w) { AddRow(w, 1, "CTYCU", SquareStream(5), Attributes("New")); });
    (void)engine->ProcessLayers(sonomaAndNapa, 0, ModeShowShape);

    ASSERT_EQ(recorder->Layers.size(), 2u);
    SHPHandle shp = SHPOpen(recorder->Layers[1].File.c_str(), "rb");
    ASSERT_NE(shp, nullptr);
    double low[4] = {}, high[4] = {};
    SHPGetInfo(shp, nullptr, nullptr, low, high);
    SHPClose(shp);
    // low[0] is the set's smallest x, 5 for the new square and 0 for the old.
    EXPECT_DOUBLE_EQ(low[0], 5.0) << "the old database's set was drawn";
}

// A writable database is rewritten by the engine at every attachment (its
// size and modification time change); its unchanged rows still draw from the
// sets built the first time, and no second copy piles up in Scratch/.
TEST_F(TBrlMapWinGISTest, TheScratchCacheOutlivesAttachmentsToAnUnchangedDatabase) {
    // Written writable, so each attachment rewrites the file as the comment above describes.
    WriteDatabase([](TStateDatabaseWriter& w) { AddRow(w, 1, "CTYCU", SquareStream(0), Attributes("Same")); }, false);
    ShowOnly({"CTYCU"});
    auto engine = Engine();
    (void)engine->ProcessLayers(sonomaAndNapa, 0, ModeShowShape);
    // The set's write time is recorded, so a rebuild in the later runs would show.
    const fs::file_time_type built = fs::last_write_time(recorder->Layers.at(0).File);
    for (int run = 0; run < 2; ++run) (void)engine->ProcessLayers(sonomaAndNapa, 0, ModeShowShape);

    // One drawn layer per run, three in all, each naming the same scratch file.
    ASSERT_EQ(recorder->Layers.size(), 3u);
    EXPECT_EQ(recorder->Layers[2].File, recorder->Layers[0].File);
    EXPECT_EQ(fs::last_write_time(recorder->Layers[2].File), built) << "the set was built again";
    int sets = 0;
    for (const auto& entry : fs::directory_iterator(dir.Path() / "Scratch"))
        if (entry.path().extension() == ".shp") ++sets;
    EXPECT_EQ(sets, 1);
}

// Temporaries of a writer that was killed are removed by the next export or
// drawing of the folder; those of live writers (this process, another one) stay.
TEST_F(TBrlMapWinGISTest, TemporariesOfDeadWritersAreRemovedAndLiveOnesKept) {
    const long dead = DeadPid();
    // Skipped when no ended pid could be found, since a dead writer's file cannot be built
    // otherwise.
    if (dead == 0) GTEST_SKIP() << "no pid of an ended process was found";
    WriteSampleDatabase();
    ShowOnly({"CTYCU"});
    SFPrefix = "";
    SFUseLayerAbrev = true;
    // Temporaries are named ".orvex-<pid>-<n>.<ext>". The dead pid's file must go; the files of
    // this process and of pid 1 belong to live processes and must stay.
    const std::string deadName = ".orvex-" + std::to_string(dead) + "-0.shp";
    const std::string liveNames[] = {".orvex-" + std::to_string(::getpid()) + "-999999.shp", ".orvex-1-7.dbf"};
    for (const fs::path& folder : {ExportDir(), dir.Path() / "Scratch"}) {
        fs::create_directories(folder);
        std::ofstream(folder / deadName) << "left by a killed run";
        for (const std::string& live : liveNames) std::ofstream(folder / live) << "being written";
    }
    // Exporting and drawing in turn visits both the export folder and Scratch.
    auto engine = Engine();
    (void)engine->ProcessLayers(sonomaAndNapa, 0, ModeExportShape);
    (void)engine->ProcessLayers(sonomaAndNapa, 0, ModeShowShape);
    for (const fs::path& folder : {ExportDir(), dir.Path() / "Scratch"}) {
        EXPECT_FALSE(fs::exists(folder / deadName)) << folder;
        for (const std::string& live : liveNames) EXPECT_TRUE(fs::exists(folder / live)) << folder << live;
    }
}

// Every failure to create or write a file names the file the user would see
// (never a temporary or a decoded stream) and the system's reason, and leaves
// no part of the output behind.
TEST_F(TBrlMapWinGISTest, WriteFailuresNameTheFinalFileAndTheReason) {
    WriteSampleDatabase();
    SFPrefix = "";
    SFYear = SFEdition = SFUseStateFIPS = SFUseStateName = SFUseCountyFIPS = false;
    SFUseLayerAbrev = true;
    struct TCase {
        const char* Layer;
        const char* Mode;
        fs::path Blocked;  // made a directory, or a plain file when it names a folder
        bool BlockWithFile;
        const char* Reason;
    };
    const fs::path program = dir.Path();
    const fs::path county = ExportDir();
    // A plain file where a folder belongs gives "Not a directory"; a folder where an output file
    // belongs gives "Is a directory". The message must name exactly that path.
    const TCase cases[] = {
        {"CTYCU", ModeShowShape, program / "Scratch", true, "Not a directory"},
        {"CTYCU", ModeExportShape, program / "ShapeExport", true, "Not a directory"},
        {"CTYCU", ModeExportShape, county, true, "Not a directory"},
        {"ALT", ModeExportShape, county / "CA_Sonoma_ALT.dbf", false, "Is a directory"},
        {"CTYCU", ModeExportShape, county / "CA_Sonoma_CTYCU.dbf", false, "Is a directory"},
        {"META", ModeExportShape, county / "CA_Sonoma_META.txt", false, "Is a directory"},
    };
    for (const TCase& c : cases) {
        fs::remove_all(program / "ShapeExport");
        fs::remove_all(program / "Scratch");
        // The parent is created so the obstacle can be placed.
        fs::create_directories(c.Blocked.parent_path());
        if (c.BlockWithFile)
            std::ofstream(c.Blocked) << "in the way";
        else
            fs::create_directories(c.Blocked);
        ShowOnly({c.Layer});
        auto engine = Engine();
        try {
            (void)engine->ProcessLayers(sonomaAndNapa, 0, c.Mode);
            ADD_FAILURE() << c.Blocked << " did not fail";
        } catch (const TOrvexError& error) {
            EXPECT_EQ(std::string(error.what()), "Cannot create file " + c.Blocked.string() + ": " + c.Reason);
        }
        // Nothing but the obstacle stays: no stray .cpg, no part of a set.
        std::vector<std::string> left;
        // The listing is recursive, with the error_code form because a folder may be missing; the
        // obstacle itself is left out.
        for (const fs::path& folder : {program / "ShapeExport", program / "Scratch"}) {
            std::error_code ignored;
            for (auto it = fs::recursive_directory_iterator(folder, ignored); it != fs::recursive_directory_iterator();
                 ++it)
                if (it->is_regular_file() && it->path() != c.Blocked) left.push_back(it->path().string());
        }
        EXPECT_EQ(left, std::vector<std::string>{}) << c.Blocked;
    }
}

}  // namespace
}  // namespace Orvex

namespace Orvex {
namespace {

// IsCountyLayerFile needs a non-empty abbreviation, then "_state_county", then "~", with both
// codes matching exactly; extra or missing digits do not match.
TEST(CountyLayerFileTest, MatchesTheCountyCodesOfTheScratchNameOnly) {
    struct TCase {
        const char* File;
        bool Kent;  // state 10, county 001
    };
    const TCase cases[] = {
        {"/cache/CTYCU_10_001~7f3a.shp", true},  {"/cache/LKA_10_001~1~2.shp", true},
        {"/cache/CTYCU_10_003~7f3a.shp", false}, {"/cache/CTYCU_110_001~7f3a.shp", false},
        {"/cache/CTYCU_0_001~7f3a.shp", false},  {"/cache/CTYCU_10_0011~7f3a.shp", false},
        {"/cache/_10_001~7f3a.shp", false},      {"/cache/CTYCU_10_001.shp", false},
        {"/cache/10_001~x.shp", false},
    };
    for (const TCase& c : cases) EXPECT_EQ(IsCountyLayerFile(c.File, "10", "001"), c.Kent) << c.File;
    // Empty codes never match.
    EXPECT_FALSE(IsCountyLayerFile("/cache/CTYCU_10_001~7f3a.shp", "", ""));
}

// The files below a folder with their bytes, by path relative to it.
std::map<std::string, std::string> FilesBelow(const fs::path& folder) {
    // Keyed by relative path, so two export trees can be compared byte for byte.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = ReadText(entry.path());
    return files;
}

// The same engine reading California's database from a server of the test's own.
class TBrlMapWinGISServerTest : public TBrlMapWinGISTest {
protected:
    // The database is copied to the server's data folder. Reads then go through the server, and
    // exports go to a separate tree. Orvex::ExportDir is qualified because the fixture's
    // ExportDir() member hides it.
    void ServeTheDatabase() {
        server.emplace(Login.UserName, Login.Password);
        fs::copy_file(dir.Path() / "Data" / "CA_06FE.FDB", server->DataDir() / "CA_06FE.FDB");
        UseDataServer(TDataServer{"127.0.0.1", server->Port(), (server->DataDir() / "").string()});
        DataDir = (server->DataDir() / "").string();
        Orvex::ExportDir = (dir.Path() / "ServerExport" / "").string();
    }
    // Switches back to embedded reading so later tests do not use the server.
    void TearDown() override { UseDataServer(std::nullopt); }

    // The attachments to the served database other than the one asking, each
    // as its identifier and the time it was made (a read-only database that
    // was closed in between hands the same identifiers out again).
    std::set<std::string> EngineAttachments() {
        // The query runs on an attachment of its own and leaves itself out; the remote-protocol
        // condition keeps only network attachments.
        TFbAttachment checker = TFbAttachment::AttachRemote(
            {"127.0.0.1", server->Port(), (server->DataDir() / "CA_06FE.FDB").string()}, Login, 5);
        TFbTransaction transaction = checker.StartTransaction(TTransactionMode::ReadOnly);
        TFbStatement statement = checker.Prepare(
            transaction,
            "SELECT CAST(MON$ATTACHMENT_ID AS VARCHAR(20)) || '@' || CAST(MON$TIMESTAMP AS VARCHAR(32)) "
            "FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND MON$REMOTE_PROTOCOL IS NOT NULL");
        TFbMessage row = statement.OutputMessage();
        TFbResultSet cursor = statement.OpenCursor(transaction, nullptr, row);
        std::set<std::string> attachments;
        while (cursor.FetchNext(row)) attachments.insert(row.GetText(0));
        cursor.Close();
        statement.Free();
        transaction.Commit();
        // Committed and detached so this checker is gone before the next check.
        checker.Detach();
        return attachments;
    }

    std::optional<Orvex::Test::TTestServer> server;
};

TEST_F(TBrlMapWinGISServerTest, AnExportOverAServerIsTheEmbeddedExportWithOneAttachmentPerState) {
    WriteSampleDatabase();
    ShowOnly({"CTYCU", "LKA", "LPT", "ALT", "META"});
    auto engine = Engine();
    // The embedded export is made first, for comparison with the served one.
    ASSERT_EQ(engine->ProcessLayers(sonomaAndNapa, 1, ModeExportShape), RunCompleted);
    const auto embedded = FilesBelow(dir.Path() / "ShapeExport");

    ServeTheDatabase();
    std::vector<std::set<std::string>> seen;
    // The engine's attachments are sampled at every layer event.
    onEvent = [&](TBrlMapWinGIS&) { seen.push_back(EngineAttachments()); };
    ASSERT_EQ(engine->ProcessLayers(sonomaAndNapa, 1, ModeExportShape), RunCompleted);
    EXPECT_EQ(FilesBelow(dir.Path() / "ServerExport"), embedded);
    EXPECT_EQ(embedded.size(), 23u);  // Sonoma: 3 sets of 5, a table and its .cpg, a text; Napa: a set
    ASSERT_FALSE(seen.empty());
    // Each event sees the same single attachment, so both counties of the state share it.
    for (const auto& ids : seen) EXPECT_EQ(ids, seen.front()) << "one attachment for both counties of the state";
    EXPECT_EQ(seen.front().size(), 1u);
    // No engine attachment remains after the run.
    EXPECT_TRUE(EngineAttachments().empty()) << "detached at the end of the run";
}

TEST_F(TBrlMapWinGISServerTest, AServerStoppedInARunEndsItNamingTheServerWithNoHalfFiles) {
    WriteSampleDatabase();
    ShowOnly({"CTYCU", "LKA", "LPT"});
    ServeTheDatabase();
    SFPrefix = "";
    SFUseLayerAbrev = true;
    auto engine = Engine();
    onEvent = [&](TBrlMapWinGIS& sender) {
        // The server is killed at the event after the first layer was written.
        if (sender.LayerCount() == 1) server->Kill();
    };
    std::string error;
    try {
        (void)engine->ProcessLayers(sonomaAndNapa, 1, ModeExportShape);
        ADD_FAILURE() << "the run went on without its server";
    } catch (const TOrvexError& fault) {
        error = fault.what();
    }
    // The error names the server's host and port and must not contain the login's password.
    EXPECT_NE(error.find("127.0.0.1:" + std::to_string(server->Port())), std::string::npos) << error;
    EXPECT_EQ(error.find(Login.Password), std::string::npos) << error;
    const fs::path county = dir.Path() / "ServerExport" / "California" / "Sonoma";
    // The set written before the kill is whole, LKA is absent, and no temporary is left.
    EXPECT_EQ(SetCounts(county / "CA_Sonoma_CTYCU.shp"), std::make_pair(1, 1)) << "the set written before";
    EXPECT_FALSE(fs::exists(county / "CA_Sonoma_LKA.shp"));
    EXPECT_EQ(Leftovers(county), std::vector<std::string>{});
}

TEST(LabelledLayersTest, CountyLayersAreLabelledUntilTheUserChoosesOthers) {
    FillLayerCatalogue();
    // With no stored choice, the labelled layers are the default set: county layers, excluding
    // subdivisions.
    const std::set<std::string> counties = DefaultLabelledLayers();
    EXPECT_EQ(LabelledLayersFrom(std::nullopt), counties);
    ASSERT_FALSE(counties.empty());
    for (const std::string& abrev : counties) {
        EXPECT_TRUE(CanLabelLayer(abrev)) << abrev;
        EXPECT_NE(Layers[LayerIndex(abrev)].LongName.find("Count"), std::string::npos) << abrev;
        EXPECT_EQ(Layers[LayerIndex(abrev)].LongName.find("Subdivision"), std::string::npos) << abrev;
    }

    struct TCase {
        std::string Stored;
        std::set<std::string> Layers;
    };
    // Stored text is split on commas, with spaces and empty items dropped, and turning a set into
    // text and back gives the same set.
    const TCase cases[] = {
        {"", {}},
        {"TRTCU", {"TRTCU"}},
        {"PLACECU,CTYCU", {"CTYCU", "PLACECU"}},
        {" PLACECU , ,CTYCU,", {"CTYCU", "PLACECU"}},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(LabelledLayersFrom(c.Stored), c.Layers) << c.Stored;
        EXPECT_EQ(LabelledLayersFrom(LabelledLayersText(c.Layers)), c.Layers) << c.Stored;
    }
    // The text is sorted, whatever order the set was given in.
    EXPECT_EQ(LabelledLayersText({"PLACECU", "CTYCU"}), "CTYCU,PLACECU");
    // Lines, points, metadata and unknown abbreviations can never be labelled.
    for (const char* abrev : {"LKA", "LPT", "META", "NOSUCH"}) EXPECT_FALSE(CanLabelLayer(abrev)) << abrev;
}

}  // namespace
}  // namespace Orvex
