#include "map/TBrlMapWinGIS.h"

#include <gtest/gtest.h>
#include <shapefil.h>

#include <fstream>
#include <sstream>

#include "TTestSupport.h"
#include "app/C_Global.h"
#include "app/TOrvexError.h"
#include "map/TRecordingMap.h"
#include "tools/encode/BlockStreamEncoder.h"
#include "tools/encode/CompactStreamWriter.h"
#include "tools/encode/StateDatabaseWriter.h"

namespace Orvex {
namespace {

namespace fs = std::filesystem;
using Test::TRecordingMap;

const TDatabaseLogin Login{"ORVEXTEST", "not-a-real-secret"};

std::vector<std::uint8_t> Packed(const std::vector<std::uint8_t>& plain) {
    return CompressBlockStream(plain, StreamBlockSize);
}

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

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

std::vector<std::uint8_t> Attributes(const std::string& name) {
    const std::vector<TCompactField> fields = {{'S', "NAME", 20, 0}, {'I', "ID", 9, 0}};
    const std::vector<std::vector<std::string>> records = {{name, "1"}};
    return WriteCompactAttributeStream(fields, records);
}

int LayerIndex(const std::string& abrev) {
    for (int i = 0; i <= LastLayerIndex; ++i)
        if (Layers[i].Abrev == abrev) return i;
    return -1;
}

void ShowOnly(std::initializer_list<const char*> abrevs) {
    for (auto& layer : Layers) layer.Show = false;
    for (const char* abrev : abrevs) Layers[LayerIndex(abrev)].Show = true;
}

std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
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
        for (int i = 0; i <= 72; ++i) Layers[i].Color = 0x100 + i;
        ProgramDir = dir.Path().string() + "/";
        fs::create_directories(dir.Path() / "Data");
        StopRequested = false;
    }

    void WriteDatabase(const std::function<void(TStateDatabaseWriter&)>& rows) {
        TStateDatabaseWriter writer(dir.Path() / "Data" / "CA_06FE.FDB", Login);
        rows(writer);
        writer.Close();
    }

    static void AddRow(TStateDatabaseWriter& writer, int county, const std::string& mapType,
                       const std::vector<std::uint8_t>& shapes, const std::vector<std::uint8_t>& attributes) {
        const auto packedShapes = Packed(shapes);
        const auto packedAttributes = Packed(attributes);
        TMemorySource shapeSource(packedShapes);
        TMemorySource attributeSource(packedAttributes);
        writer.AddMap(6, county, mapType, &shapeSource, &attributeSource);
    }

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
    const std::vector<TTigerLayerData> sonomaAndNapa = {{"06", "California", "001", "Sonoma"},
                                                        {"06", "California", "003", "Napa"}};
};

TEST_F(TBrlMapWinGISTest, DrawAddsShownLayersInCatalogueOrderWithTheirColours) {
    WriteSampleDatabase();
    ShowOnly({"CTYCU", "LKA", "LPT", "ALT", "META"});
    auto engine = Engine();
    EXPECT_EQ(engine->ProcessLayers(sonomaAndNapa, 1, ModeShowShape), RunCompleted);

    EXPECT_EQ(engine->TotalSteps(), 10);
    EXPECT_EQ(engine->LayerCount(), 4);
    // Data-only layers raise their event but are neither counted nor drawn.
    EXPECT_EQ(events, (std::vector<std::string>{"001:CTYCU@0", "001:LKA@1", "001:LPT@2", "001:META@3", "001:ALT@3",
                                                "003:CTYCU@3"}));
    ASSERT_EQ(recorder->Layers.size(), 4u);
    EXPECT_EQ(recorder->Layers[0].File.filename(), "CTYCU_06_001.shp");
    EXPECT_EQ(recorder->Layers[0].Fill, Layers[0].Color);
    EXPECT_EQ(recorder->Layers[0].Line, 0u);
    EXPECT_EQ(recorder->Layers[1].File.filename(), "LKA_06_001.shp");
    EXPECT_EQ(recorder->Layers[1].Line, Layers[LayerIndex("LKA")].Color);
    EXPECT_EQ(recorder->Layers[2].Point, Layers[LayerIndex("LPT")].Color);
    EXPECT_EQ(recorder->Layers[3].File.filename(), "CTYCU_06_003.shp");

    SHPHandle shp = SHPOpen(recorder->Layers[3].File.c_str(), "rb");
    ASSERT_NE(shp, nullptr);
    int count = 0, type = 0;
    SHPGetInfo(shp, &count, &type, nullptr, nullptr);
    SHPClose(shp);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(type, SHPT_POLYGON);
}

TEST_F(TBrlMapWinGISTest, SecondDrawingReusesTheScratchCache) {
    WriteSampleDatabase();
    ShowOnly({"CTYCU"});
    auto engine = Engine();
    (void)engine->ProcessLayers(sonomaAndNapa, 0, ModeShowShape);
    const fs::path shz = dir.Path() / "Scratch" / "CTYCU_06_001.shz";
    ASSERT_TRUE(fs::exists(shz));
    fs::remove(shz);
    (void)engine->ProcessLayers(sonomaAndNapa, 0, ModeShowShape);
    EXPECT_FALSE(fs::exists(shz)) << "the cached set was decoded again";
    EXPECT_EQ(recorder->Layers.size(), 2u);
}

TEST_F(TBrlMapWinGISTest, AtMost126LayersAreDrawnInOneRun) {
    // Two counties with the 65 drawable layers of the first categories each: 130 drawable pairs.
    WriteDatabase([](TStateDatabaseWriter& w) {
        const auto square = SquareStream(0);
        const auto attributes = Attributes("x");
        for (int county : {1, 3})
            for (int i = 0; i < 65; ++i) AddRow(w, county, Layers[i].Abrev, square, attributes);
    });
    for (int i = 0; i <= 72; ++i) Layers[i].Show = i < 65;
    auto engine = Engine();
    (void)engine->ProcessLayers(sonomaAndNapa, 1, ModeShowShape);
    EXPECT_EQ(recorder->Layers.size(), 126u);
    EXPECT_EQ(engine->LayerCount(), 130);
}

TEST_F(TBrlMapWinGISTest, ExportWritesEachKindOfLayer) {
    WriteSampleDatabase();
    ShowOnly({"CTYCU", "ALT", "META"});
    SFPrefix = "T";
    SFYear = SFEdition = SFUseStateFIPS = SFUseStateName = SFUseCountyFIPS = false;
    SFUseLayerAbrev = true;
    auto engine = Engine();
    EXPECT_EQ(engine->ProcessLayers(sonomaAndNapa, 0, ModeExportShape), RunCompleted);
    EXPECT_EQ(engine->LayerCount(), 3);

    std::set<std::string> files;
    for (const auto& entry : fs::directory_iterator(ExportDir())) files.insert(entry.path().filename().string());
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
    for (const char* name : {"CA_Sonoma_CTYCU.dbf", "CA_Sonoma_ALT.dbf", "CA_Sonoma_META.txt"}) {
        std::ofstream(ExportDir() / name, std::ios::trunc) << "marker";
    }
    (void)engine->ProcessLayers(sonomaAndNapa, 0, ModeExportShape);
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
    onEvent = [](TBrlMapWinGIS& sender) {
        if (sender.LayerCount() == 1) StopRequested = true;
    };
    EXPECT_EQ(engine->ProcessLayers(sonomaAndNapa, 1, ModeExportShape), RunStopped);
    EXPECT_FALSE(StopRequested);
    EXPECT_EQ(engine->LayerCount(), 1);
    EXPECT_TRUE(fs::exists(ExportDir() / "CA_Sonoma_CTYCU.shp"));
    EXPECT_FALSE(fs::exists(ExportDir() / "CA_Sonoma_LKA.shp"));
}

TEST_F(TBrlMapWinGISTest, StopPressedBeforeARunIsDropped) {
    WriteSampleDatabase();
    ShowOnly({"CTYCU"});
    auto engine = Engine();
    StopRequested = true;
    EXPECT_EQ(engine->ProcessLayers(sonomaAndNapa, 1, ModeShowShape), RunCompleted);
    EXPECT_EQ(recorder->Layers.size(), 2u);
}

TEST_F(TBrlMapWinGISTest, EmptyRunsRaiseNoEvent) {
    WriteSampleDatabase();
    auto engine = Engine();
    ShowOnly({"CTYCU"});
    EXPECT_EQ(engine->ProcessLayers({}, -1, ModeShowShape), RunCompleted);
    EXPECT_EQ(engine->TotalSteps(), 0);
    ShowOnly({});
    EXPECT_EQ(engine->ProcessLayers(sonomaAndNapa, 1, ModeShowShape), RunCompleted);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(recorder->Layers.empty());
}

TEST_F(TBrlMapWinGISTest, ASecondRunIsRefusedWhileOneIsUnderWay) {
    WriteSampleDatabase();
    ShowOnly({"CTYCU"});
    auto engine = Engine();
    bool refused = false;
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
    for (const char* name : {"..", ".", "", "a/b", "a\\b"}) {
        const std::vector<TTigerLayerData> county = {{"06", "California", "001", name}};
        try {
            (void)engine->ProcessLayers(county, 0, ModeExportShape);
            ADD_FAILURE() << "accepted '" << name << "'";
        } catch (const TOrvexError& error) {
            EXPECT_EQ(std::string(error.what()).rfind("Cannot create file ", 0), 0u) << error.what();
        }
    }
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
    EXPECT_THROW((void)engine->ProcessLayers(sonomaAndNapa, 0, ModeShowShape), TOrvexError);
    EXPECT_FALSE(fs::exists(dir.Path() / "Scratch" / "CTYCU_06_001.shp"));
    EXPECT_FALSE(engine->Running());
    EXPECT_THROW((void)engine->ProcessLayers(sonomaAndNapa, 0, ModeExportShape), TOrvexError);
    for (const auto& entry : fs::directory_iterator(ExportDir())) ADD_FAILURE() << "left " << entry.path();
}

TEST_F(TBrlMapWinGISTest, ADamagedBlockStreamIsAnError) {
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

}  // namespace
}  // namespace Orvex
