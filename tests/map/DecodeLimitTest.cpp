/*
 * Builds a state database whose shape and metadata blobs decode past DecodedSizeLimit, then checks
 * that drawing and exporting both fail with a TOrvexError naming the column, the county and the
 * limit. Global settings are reset first: program directory, data set, stop flag and naming flags.
 * The database is written and closed before any engine opens it. Each case runs a fresh engine
 * with only its layer shown, and then the case's output folder must hold no files.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "TTestSupport.h"
#include "app/C_Global.h"
#include "app/DataSet.h"
#include "app/TOrvexError.h"
#include "map/TBrlMapWinGIS.h"
#include "map/TRecordingMap.h"
#include "store/BlockStream.h"
#include "tools/encode/BlockStreamEncoder.h"
#include "tools/encode/StateDatabaseWriter.h"

namespace Orvex {
namespace {

namespace fs = std::filesystem;
using TBytes = std::vector<std::uint8_t>;

// The writer and every engine use this login, so the engine can attach to the database written
// here.
const TDatabaseLogin Login{"ORVEXTEST", "not-a-real-secret"};

// Drawing and exporting decode through the same bound: a layer whose blob
// decodes past it fails with the county, the column and the limit, and
// leaves no file.
TEST(DecodeLimitTest, ALayerPastTheLimitFailsAndLeavesNothing) {
    Orvex::Test::TTempDir dir;
    FillStateTable();
    FillLayerCatalogue();
    LastLayerIndex = 72;
    ProgramDir = dir.Path().string() + "/";
    UseDataSet(PlacesFor(ProgramDir, ProgramDir), "", ProgramDir + "ShapeExport/");
    StopRequested = false;
    SFPrefix = "";
    SFYear = SFEdition = SFUseStateFIPS = SFUseStateName = SFUseCountyFIPS = false;
    SFUseLayerAbrev = true;
    fs::create_directories(dir.Path() / "Data");

    // The limit is computed from the packed size of the blob, and its decimal text must appear in
    // every error message.
    const TBytes zeros = ZeroBlocksPastTheirLimit();
    const std::string limit = std::to_string(DecodedSizeLimit(zeros.size()));
    // A small valid attribute stream, so that for CTYCU only the SHPDATA column is past its limit.
    const std::string text = "S|NAME|20\r\nSonoma\r\n";
    const TBytes attributes = CompressBlockStream(TBytes(text.begin(), text.end()), StreamBlockSize);
    {
        // The writer lives in its own scope and is closed before any engine reads the file.
        TStateDatabaseWriter writer(dir.Path() / "Data" / "CA_06FE.FDB", Login);
        TMemorySource shp(zeros), dbf(attributes), meta(zeros);
        writer.AddMap(6, 1, "CTYCU", &shp, &dbf);
        // META has no shape stream, so its oversized blob sits in the attribute column; this is
        // why the third case expects DBFDATA.
        writer.AddMap(6, 1, "META", nullptr, &meta);
        writer.Close();
    }
    const std::vector<TTigerLayerData> sonoma = {{"06", "California", "001", "Sonoma"}};
    const struct {
        const char* abrev;
        const char* mode;
        const char* column;
        fs::path folder;
    } cases[] = {
        {"CTYCU", ModeShowShape, "SHPDATA", dir.Path() / "Scratch"},
        {"CTYCU", ModeExportShape, "SHPDATA", dir.Path() / "ShapeExport" / "California" / "Sonoma"},
        {"META", ModeExportShape, "DBFDATA", dir.Path() / "ShapeExport" / "California" / "Sonoma"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.abrev) + " " + c.mode);
        // Shows exactly the layer of the case and hides every other one.
        for (auto& layer : Layers) layer.Show = layer.Abrev == c.abrev;
        TBrlMapWinGIS engine(std::make_unique<Orvex::Test::TRecordingMap>(), Login);
        try {
            (void)engine.ProcessLayers(sonoma, 0, c.mode);
            ADD_FAILURE() << "the layer was decoded past its limit";
        } catch (const TOrvexError& error) {
            const std::string message = error.what();
            for (const std::string& piece : {std::string(c.column), std::string("Sonoma (06:001)"), limit})
                EXPECT_NE(message.find(piece), std::string::npos) << message;
        }
        // A failed run may never create the folder, so a missing folder also passes.
        if (fs::exists(c.folder))
            for (const auto& entry : fs::directory_iterator(c.folder)) ADD_FAILURE() << "left " << entry.path();
    }
}

}  // namespace
}  // namespace Orvex
