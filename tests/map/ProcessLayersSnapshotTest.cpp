#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "TTestSupport.h"
#include "app/C_Global.h"
#include "app/DataSet.h"
#include "app/TOrvexError.h"
#include "map/TBrlMapWinGIS.h"
#include "map/TRecordingMap.h"
#include "tools/encode/BlockStreamEncoder.h"
#include "tools/encode/StateDatabaseWriter.h"

namespace Orvex {
namespace {

namespace fs = std::filesystem;

const TDatabaseLogin Login{"ORVEXTEST", "not-a-real-secret"};

std::vector<std::uint8_t> Packed(const std::string& text) {
    return CompressBlockStream(std::vector<std::uint8_t>(text.begin(), text.end()), StreamBlockSize);
}

void ShowOnly(std::initializer_list<const char*> abrevs) {
    for (auto& layer : Layers) layer.Show = false;
    for (const char* abrev : abrevs)
        for (int i = 0; i <= LastLayerIndex; ++i)
            if (Layers[i].Abrev == abrev) Layers[i].Show = true;
}

// California's database with one county: a line layer whose shape stream
// does not decode (exporting it fails) and a metadata text.
void WriteDatabase(const fs::path& path, const std::string& metadata) {
    TStateDatabaseWriter writer(path, Login);
    const std::vector<std::uint8_t> broken{1, 2, 3};
    const auto packedMetadata = Packed(metadata);
    TMemorySource shapes(broken);
    TMemorySource text(packedMetadata);
    writer.AddMap(6, 1, "LKA", &shapes, nullptr);
    writer.AddMap(6, 1, "META", nullptr, &text);
    writer.Close();
}

// The exported metadata text of the county, or nothing.
std::string ExportedMetadata(const fs::path& countyDir) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(countyDir, error)) {
        if (entry.path().extension() != ".txt") continue;  // only the metadata layer gives one
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    return {};
}

// A run that ends in the middle of a county, by an error or by a stop, must
// not leave its attachment and its snapshot to the next run: the next run
// reads the database file as it is by then.
TEST(ProcessLayersSnapshotTest, TheRunAfterAnInterruptedOneReadsTheFileAsItIsNow) {
    struct TCase {
        const char* Name;
        bool Stop;  // otherwise the run fails on the broken layer
    } cases[] = {{"ended by an error", false}, {"ended by a stop", true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Orvex::Test::TTempDir dir;
        FillStateTable();
        FillLayerCatalogue();
        LastLayerIndex = 72;
        ProgramDir = dir.Path().string() + "/";
        UseDataSet(PlacesFor(ProgramDir, ProgramDir), "", ProgramDir + "ShapeExport/");
        StopRequested = false;
        fs::create_directories(dir.Path() / "Data");
        const fs::path database = dir.Path() / "Data" / "CA_06FE.FDB";
        WriteDatabase(database, "before");

        TBrlMapWinGIS engine(std::make_unique<Orvex::Test::TRecordingMap>(), Login);
        engine.OnMapStatusMessage = [&](TBrlMapWinGIS&, const std::string&, const std::string&, const std::string&,
                                        const std::string&, const std::string&) {
            if (c.Stop) StopRequested = true;
        };
        const std::vector<TTigerLayerData> sonoma = {{"06", "California", "001", "Sonoma"}};
        ShowOnly({"LKA", "META"});
        if (c.Stop)
            EXPECT_EQ(engine.ProcessLayers(sonoma, 0, ModeExportShape), RunStopped);
        else
            EXPECT_THROW((void)engine.ProcessLayers(sonoma, 0, ModeExportShape), TOrvexError);

        // The file is replaced by a new edition.
        fs::remove(database);
        WriteDatabase(database, "after");

        engine.OnMapStatusMessage = nullptr;
        ShowOnly({"META"});
        EXPECT_EQ(engine.ProcessLayers(sonoma, 0, ModeExportShape), RunCompleted);
        EXPECT_EQ(ExportedMetadata(dir.Path() / "ShapeExport" / "California" / "Sonoma"), "after");
    }
}

}  // namespace
}  // namespace Orvex
