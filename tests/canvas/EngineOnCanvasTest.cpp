/*
 * Tests the map engine drawing on a real offscreen canvas. The fixture builds a canvas, keeps a
 * raw pointer to it and hands ownership to the engine, so tests can drive picks through the engine
 * and read pixels back from the canvas. Helpers round map points to pixels, read pixel colours and
 * turn a pick into the first hit's field value. The tests cover three things: highlight and field
 * results on a small three-layer map, pick tolerances at county, state and 45-degree-north
 * extents, and a full draw run that reads a state database written on the spot.
 */
#include <gtest/gtest.h>

#include "TTestSupport.h"
#include "app/C_Global.h"
#include "app/DataSet.h"
#include "canvas/TCanvasTestSupport.h"
#include "map/TBrlMapWinGIS.h"
#include "map/canvas/TMapCanvas.h"
#include "tools/encode/BlockStreamEncoder.h"
#include "tools/encode/CompactStreamWriter.h"
#include "tools/encode/StateDatabaseWriter.h"

namespace Orvex {
namespace {

namespace fs = std::filesystem;
using Test::ColorAt;
using Test::Rectangle;
using Test::WriteTestLayer;

// The same login goes to the engine and, in the draw-run test, to the database writer, so the
// engine can open the file written there.
const TDatabaseLogin Login{"ORVEXTEST", "not-a-real-secret"};
// Colours are in the 0x00BBGGRR form that ColorAt returns, so they compare directly with pixels.
// Each role has its own value, so a pixel tells which one was drawn.
constexpr TMapColor CountyFill = 0x0040A0E0;
constexpr TMapColor RoadColor = 0x00C00000;
constexpr TMapColor LandmarkColor = 0x000000C0;
constexpr TMapColor FillHighlight = 0x0000FFFF;
constexpr TMapColor LineHighlight = 0x00FF00FF;

// The engine drawing on a real canvas of 401 x 301 pixels.
class EngineOnCanvasTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The pointer must be taken before the move, which leaves owned empty. It stays valid as
        // long as the engine that owns the canvas lives.
        auto owned = std::make_unique<TMapCanvas>();
        canvas = owned.get();
        canvas->resize(401, 301);
        // The checks read single pixels on outlines and at line ends, which
        // smooth drawing blends with what lies beside them.
        canvas->SetAntialiased(false);
        engine = std::make_unique<TBrlMapWinGIS>(std::move(owned), Login);
    }

    // Rounds half up with floor(x + 0.5). A projected 10.5 gives 11, 10.49 gives 10 and -0.5 gives
    // 0.
    QPoint PixelOf(const TMapPoint& point) const {
        const TMapPoint p = canvas->ProjToPixel(point);
        return {static_cast<int>(std::floor(p.X + 0.5)), static_cast<int>(std::floor(p.Y + 0.5))};
    }
    TMapColor ColorOf(const QImage& image, const TMapPoint& point) const {
        const QPoint pixel = PixelOf(point);
        return ColorAt(image, pixel.x(), pixel.y());
    }
    int IdentifyAt(const TMapPoint& point, TMapColor fill = FillHighlight, TMapColor line = LineHighlight) {
        const QPoint pixel = PixelOf(point);
        return engine->IdentifyAt(pixel.x(), pixel.y(), fill, line);
    }
    // What a pick (dx, dy) pixels from point finds: the first hit's first
    // field value, or "nothing".
    std::string Pick(const TMapPoint& point, int dx, int dy) {
        // Cleared first so that a failed pick cannot report fields left by an earlier one.
        const QPoint pixel = PixelOf(point);
        engine->FieldData.clear();
        if (engine->IdentifyAt(pixel.x() + dx, pixel.y() + dy, FillHighlight, LineHighlight) != IdentifyFound)
            return "nothing";
        // A hit with an empty field list is told apart from a miss.
        return engine->FieldData.empty() ? "no fields" : engine->FieldData.front().FieldValue;
    }

    Orvex::Test::TTempDir dir;
    TMapCanvas* canvas = nullptr;
    // Members are destroyed in reverse order, so the engine goes before dir and its temporary
    // layer files.
    std::unique_ptr<TBrlMapWinGIS> engine;
};

// A county of about a kilometre: block 0 covers it, block 1 overlaps its
// east part; a road crosses it west to east; a landmark stands in the north-west.
class IdentifyOnCanvasTest : public EngineOnCanvasTest {
protected:
    void SetUp() override {
        EngineOnCanvasTest::SetUp();
        // Block 0 spans 0.01 degrees each way. Block 1 starts at -100.995 and so covers only block
        // 0's east half. The returned index is used to set the layer's colours.
        const int blocks = canvas->AddLayer(
            WriteTestLayer(dir.Path() / "BLK", 'P',
                           {{Rectangle(-101, 37.5, -100.99, 37.51)}, {Rectangle(-100.995, 37.5, -100.99, 37.51)}},
                           {"Block 1000", "Block 1001"}),
            true);
        canvas->SetShapeLayerFillColor(blocks, CountyFill);
        canvas->SetShapeLayerLineColor(blocks, 0);
        const int roads = canvas->AddLayer(
            WriteTestLayer(dir.Path() / "LKA", 'L', {{{{-100.999, 37.505}, {-100.997, 37.505}, {-100.991, 37.505}}}},
                           {"Main St"}),
            true);
        canvas->SetShapeLayerLineColor(roads, RoadColor);
        const int landmarks =
            canvas->AddLayer(WriteTestLayer(dir.Path() / "LPT", 'X', {{{{-100.998, 37.508}}}}, {"Water Tower"}), true);
        canvas->SetShapeLayerPointColor(landmarks, LandmarkColor);
        // Fits all three layers into the 401 x 301 image, so every named point below projects
        // inside it.
        canvas->ZoomToMaxExtents();
    }

    std::string FieldValue(const std::string& name) const {
        for (const auto& entry : engine->FieldData)
            if (entry.FieldName == name) return entry.FieldValue;
        return "<none>";
    }

    // A middle vertex of the road.
    const TMapPoint onRoad{-100.997, 37.505};
    // Lies in block 0 only, west of block 1's edge at -100.995.
    const TMapPoint westBlock{-100.998, 37.502};
    // Lies in both blocks.
    const TMapPoint overlap{-100.993, 37.502};
    const TMapPoint landmark{-100.998, 37.508};
    // Just south-west of block 0's corner, so it is outside every shape.
    const TMapPoint outside{-101.0001, 37.5001};
};

// A road pick must also highlight the block under it: westBlock is off the road, so its fill
// highlight comes from the block alone.
TEST_F(IdentifyOnCanvasTest, ARoadInsideABlockHighlightsBothAndShowsTheRoad) {
    ASSERT_EQ(IdentifyAt(onRoad), IdentifyFound);
    const QImage image = canvas->grab().toImage();
    EXPECT_EQ(ColorOf(image, onRoad), LineHighlight);
    EXPECT_EQ(ColorOf(image, westBlock), FillHighlight);
    // The road's last vertex, 0.006 degrees from the picked one.
    EXPECT_EQ(ColorOf(image, {-100.991, 37.505}), LineHighlight) << "the whole road is highlighted";
    EXPECT_EQ(FieldValue("NAME"), "Main St");
}

TEST_F(IdentifyOnCanvasTest, ALandmarkGivesItsFieldsAndIsHighlightedWithTheLineColour) {
    ASSERT_EQ(IdentifyAt(landmark), IdentifyFound);
    const QImage image = canvas->grab().toImage();
    EXPECT_EQ(ColorOf(image, landmark), LineHighlight);
    EXPECT_EQ(FieldValue("NAME"), "Water Tower");
}

// westBlock lies in block 0 only, so its highlight shows block 0 was hit as well as block 1. The
// fields come from block 0, whose ID is its shape number, 0.
TEST_F(IdentifyOnCanvasTest, OverlappingBlocksAreBothHighlightedAndTheFirstIsShown) {
    ASSERT_EQ(IdentifyAt(overlap), IdentifyFound);
    const QImage image = canvas->grab().toImage();
    EXPECT_EQ(ColorOf(image, overlap), FillHighlight);
    EXPECT_EQ(ColorOf(image, westBlock), FillHighlight) << "block 0 reaches there";
    EXPECT_EQ(FieldValue("NAME"), "Block 1000");
    EXPECT_EQ(FieldValue("ID"), "0");
}

// Unlike Pick, the IdentifyAt helper leaves FieldData alone, so the fields from the first pick
// must survive the miss.
TEST_F(IdentifyOnCanvasTest, EmptyAreaClearsTheHighlightAndKeepsTheFields) {
    ASSERT_EQ(IdentifyAt(onRoad), IdentifyFound);
    EXPECT_EQ(IdentifyAt(outside), IdentifyNothing);
    const QImage image = canvas->grab().toImage();
    EXPECT_EQ(ColorOf(image, onRoad), RoadColor);
    EXPECT_EQ(ColorOf(image, westBlock), CountyFill);
    EXPECT_EQ(FieldValue("NAME"), "Main St");
}

TEST_F(IdentifyOnCanvasTest, ANewHighlightColourAppliesAtTheNextPick) {
    ASSERT_EQ(IdentifyAt(westBlock), IdentifyFound);
    EXPECT_EQ(ColorOf(canvas->grab().toImage(), westBlock), FillHighlight);
    // Only the fill colour changes, and the block repaints with it.
    ASSERT_EQ(IdentifyAt(westBlock, 0x00336699, LineHighlight), IdentifyFound);
    EXPECT_EQ(ColorOf(canvas->grab().toImage(), westBlock), 0x00336699u);
}

// A county of about a degree with a road across it and a landmark, seen
// whole and as part of its state: the road (a pixel wide) and the landmark
// (a square of 5 pixels) are picked up to 3 pixels from where they are
// drawn; the county polygon is picked exactly.
TEST_F(EngineOnCanvasTest, RoadsAndLandmarksArePickedWhereTheyShowAtCountyAndStateExtents) {
    canvas->AddLayer(WriteTestLayer(dir.Path() / "CTY", 'P', {{Rectangle(-107.2, 34.2, -106.2, 35.0)}}, {"County"}),
                     true);
    canvas->AddLayer(WriteTestLayer(dir.Path() / "LKA", 'L', {{{{-107.0, 34.6}, {-106.4, 34.6}}}}, {"Road"}), true);
    canvas->AddLayer(WriteTestLayer(dir.Path() / "LPT", 'X', {{{{-106.5, 34.85}}}}, {"Landmark"}), true);
    // The county box leaves a tenth of a degree around the county. At the state box the same
    // shapes cover far fewer pixels.
    const std::pair<const char*, TMapBox> extents[] = {{"county", {-107.3, 34.1, -106.1, 35.1}},
                                                       {"state", {-109.05, 31.33, -103.0, 37.0}}};
    for (const auto& [name, extent] : extents) {
        canvas->SetExtents(extent);
        const TMapPoint road{-106.8, 34.6}, landmark{-106.5, 34.85}, westEdge{-107.2, 34.4};
        EXPECT_EQ(Pick(road, 0, 2), "Road") << name;
        EXPECT_EQ(Pick(road, 0, -2), "Road") << name;
        EXPECT_EQ(Pick(landmark, 2, 2), "Landmark") << name << ": the corner of its square";
        EXPECT_EQ(Pick(landmark, -2, 0), "Landmark") << name;
        EXPECT_EQ(Pick(westEdge, 1, 0), "County") << name;
        // Two pixels west of the county edge finds nothing, although two pixels off a road still
        // hits it.
        EXPECT_EQ(Pick(westEdge, -2, 0), "nothing") << name << ": polygons take no tolerance";
    }
    // Far enough from the road, the county beneath it is what is found.
    canvas->SetExtents(extents[0].second);
    // Six pixels is beyond the 3-pixel reach of the road, so the polygon under it is found.
    EXPECT_EQ(Pick({-106.8, 34.6}, 0, 6), "County");
}

// At 45 degrees north a pixel spans more degrees of longitude than of
// latitude: picks still find the roads running either way and the landmark
// where they show, and polygons only under the pointer.
TEST_F(EngineOnCanvasTest, PicksAtFortyFiveNorthHitWhatShowsUnderThePointer) {
    canvas->AddLayer(WriteTestLayer(dir.Path() / "CTY", 'P', {{Rectangle(-101, 44.5, -100, 45.5)}}, {"County"}), true);
    canvas->AddLayer(WriteTestLayer(dir.Path() / "LKA", 'L',
                                    {{{{-100.9, 45.0}, {-100.1, 45.0}}}, {{{-100.3, 44.6}, {-100.3, 45.4}}}},
                                    {"East-west road", "North-south road"}),
                     true);
    canvas->AddLayer(WriteTestLayer(dir.Path() / "LPT", 'X', {{{{-100.7, 45.3}}}}, {"Landmark"}), true);
    canvas->SetExtents({-101.1, 44.4, -99.9, 45.6});
    // At 45 degrees 1/cos(45°) is about 1.414, so this confirms the view stretches longitude
    // before the tolerances are tried.
    ASSERT_GT(canvas->View().LongitudeFactor, 1.4);
    const TMapPoint eastWest{-100.6, 45.0}, northSouth{-100.3, 44.8}, landmark{-100.7, 45.3};
    const TMapPoint westEdge{-101, 44.8}, northEdge{-100.5, 45.5};
    // Road hits are tried at the pointer and two pixels across the road. Offsets of 8 and 10
    // pixels fall through to the county. The edge cases show that one pixel inside a polygon hits
    // and two outside misses.
    const struct {
        TMapPoint At;
        int Dx, Dy;
        const char* Found;
    } cases[] = {
        {eastWest, 0, 0, "East-west road"},
        {eastWest, 0, 2, "East-west road"},
        {eastWest, 0, -2, "East-west road"},
        {northSouth, 0, 0, "North-south road"},
        {northSouth, 2, 0, "North-south road"},
        {northSouth, -2, 0, "North-south road"},
        {landmark, 2, 2, "Landmark"},
        {landmark, -2, -1, "Landmark"},
        {northSouth, 8, 0, "County"},
        {eastWest, 0, 10, "County"},
        {westEdge, 1, 0, "County"},
        {westEdge, -2, 0, "nothing"},
        {northEdge, 0, 1, "County"},
        {northEdge, 0, -2, "nothing"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Pick(c.At, c.Dx, c.Dy), c.Found) << c.At.X << ", " << c.At.Y << " moved " << c.Dx << ", " << c.Dy;
}

// Map streams in the state database are stored compressed in blocks of StreamBlockSize.
std::vector<std::uint8_t> Packed(const std::vector<std::uint8_t>& plain) {
    return CompressBlockStream(plain, StreamBlockSize);
}

// A draw run of the engine puts the county's layers on the canvas in the
// catalogue's colours.
TEST_F(EngineOnCanvasTest, ADrawRunShowsTheCountyInItsLayerColours) {
    // Both global tables must be filled before the layer loop below reads Abrev.
    FillStateTable();
    FillLayerCatalogue();
    LastLayerIndex = 72;
    // Ends in "/" because names are appended to it directly, as in ProgramDir + "ShapeExport/".
    ProgramDir = dir.Path().string() + "/";
    UseDataSet(PlacesFor(ProgramDir, ProgramDir), "", ProgramDir + "ShapeExport/");
    fs::create_directories(dir.Path() / "Data");
    StopRequested = false;
    int county = -1, roads = -1;
    // Only the county and road layers are shown, and their indices are kept to set the colours the
    // run should use.
    for (int i = 0; i <= LastLayerIndex; ++i) {
        Layers[i].Show = Layers[i].Abrev == "CTYCU" || Layers[i].Abrev == "LKA";
        if (Layers[i].Abrev == "CTYCU") county = i;
        if (Layers[i].Abrev == "LKA") roads = i;
    }
    ASSERT_GE(county, 0);
    ASSERT_GE(roads, 0);
    Layers[county].Color = CountyFill;
    Layers[roads].Color = RoadColor;
    {
        // A closed ring of five vertices matching block 0's square, with x and y given as separate
        // lists.
        const TCompactShape square{{}, {}, {-101, -101, -100.99, -100.99, -101}, {37.5, 37.51, 37.51, 37.5, 37.5}};
        const TCompactShape road{{}, {}, {-100.999, -100.991}, {37.505, 37.505}};
        // One record with one text field, shared by both maps.
        const std::vector<TCompactField> fields = {{'S', "NAME", 20, 0}};
        const std::vector<std::vector<std::string>> records = {{"Synthetic"}};
        const auto attributes = Packed(WriteCompactAttributeStream(fields, records));
        TStateDatabaseWriter writer(dir.Path() / "Data" / "CA_06FE.FDB", Login);
        for (const auto& [type, abrev, shape] :
             {std::tuple{ShapeTypePolygon, "CTYCU", &square}, std::tuple{ShapeTypeArc, "LKA", &road}}) {
            const auto shapes = Packed(WriteCompactShapeStream(type, std::span(shape, 1)));
            TMemorySource shapeSource(shapes);
            TMemorySource attributeSource(attributes);
            // 6 and 1 are the same numbers as the state "06" and county "001" passed to
            // ProcessLayers below.
            writer.AddMap(6, 1, abrev, &shapeSource, &attributeSource);
        }
        // The file is closed, and the writer destroyed at the end of this block, before the engine
        // reads it.
        writer.Close();
    }

    canvas->LockWindow(true);
    // Clears the canvas so that the layer count below counts only what the run added.
    canvas->RemoveAllLayers();
    ASSERT_EQ(engine->ProcessLayers({{"06", "California", "001", "Sonoma"}}, 0, ModeShowShape), RunCompleted);
    canvas->ZoomToMaxExtents();
    canvas->LockWindow(false);

    ASSERT_EQ(canvas->NumLayers(), 2);
    const QImage image = canvas->grab().toImage();
    EXPECT_EQ(ColorOf(image, {-100.995, 37.502}), CountyFill);
    EXPECT_EQ(ColorOf(image, {-100.995, 37.505}), RoadColor);
    // -101 is the square's west edge, where only its outline lies.
    EXPECT_EQ(ColorOf(image, {-101, 37.502}), 0u) << "polygons are outlined in black";
}

}  // namespace
}  // namespace Orvex
