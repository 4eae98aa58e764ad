/*
 * Tests TBrlMapWinGIS::IdentifyAt on a TRecordingMap whose layers report preset selections instead
 * of searching geometry. The fixture writes a .dbf for each layer and adds the layer to the map;
 * busy-cursor changes are recorded through OnBusyChanged. IdentifyAt searches each layer at the
 * clicked point and highlights every selected shape: polygons take the fill colour, and arcs and
 * points take the line colour. It lists hits layer by layer from the top down and copies the first
 * hit's fields into FieldData. When nothing is found, highlights are cleared and FieldData keeps
 * its earlier contents. Failures throw TOrvexError and still lower the busy cursor.
 */
#include <gtest/gtest.h>

#include "TTestSupport.h"
#include "app/TOrvexError.h"
#include "map/TBrlMapWinGIS.h"
#include "map/TRecordingMap.h"
#include "tools/encode/SourceLayerWriter.h"

namespace Orvex {
namespace {

namespace fs = std::filesystem;
using Test::TRecordingMap;

constexpr TMapColor FillHighlight = 0x0000FFFF;
constexpr TMapColor LineHighlight = 0x00FF00FF;

// Flattens field rows into name/value pairs, so whole lists can be compared with one EXPECT_EQ.
std::vector<std::pair<std::string, std::string>> Pairs(const std::vector<TDBFTableData>& data) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& entry : data) pairs.emplace_back(entry.FieldName, entry.FieldValue);
    return pairs;
}

// An engine on the recording map; each layer gets a .dbf whose NAME field
// says which layer and record it is.
class IdentifyAtTest : public ::testing::Test {
protected:
    // A raw pointer to the recording map is kept before ownership moves into the engine, so tests
    // can preset and inspect its layers afterwards.
    IdentifyAtTest() {
        auto owned = std::make_unique<TRecordingMap>();
        map = owned.get();
        engine = std::make_unique<TBrlMapWinGIS>(std::move(owned), TDatabaseLogin{"ORVEXTEST", "unused"});
        // Each search adds true when the busy cursor goes up and false when it goes down.
        engine->OnBusyChanged = [this](bool busy) { busyChanges.push_back(busy); };
    }

    // Adds a layer of the given shape type that finds `selection` at any point.
    void AddLayer(const std::string& name, int shapeType, std::vector<int> selection) {
        // Records 0 to 3 get NAME "<name> <record>", so any field list shows which layer and which
        // record were read.
        const fs::path base = dir.Path() / name;
        TSourceLayerWriter writer(base, 'D', {{"NAME", 'S', 20}, {"ID", 'I', 6}});
        for (int record = 0; record < 4; ++record) {
            const std::vector<TSourceValue> values{name + " " + std::to_string(record), std::int64_t{record}};
            writer.AddRecord(values);
        }
        writer.Close();
        TRecordingMap::TLayer layer;
        layer.File = fs::path(base.string() + ".shp");
        // The n-th layer added gets a fill of n times 0x00111111, so the first is 0x00111111
        // (checked when nothing is found) and the second 0x00222222.
        layer.Fill = 0x00111111 * static_cast<TMapColor>(map->Layers.size() + 1);
        layer.Line = 0x00010101;
        layer.ShapeType = shapeType;
        // The recording map reports these shape indices, in this order, as found at any point.
        layer.Selection = std::move(selection);
        map->Layers.push_back(layer);
    }

    Orvex::Test::TTempDir dir;
    TRecordingMap* map = nullptr;
    std::unique_ptr<TBrlMapWinGIS> engine;
    std::vector<bool> busyChanges;
};

TEST_F(IdentifyAtTest, HighlightsEveryHitAndTakesTheFieldsOfTheHighestLayer) {
    // County selects shapes 2 and 0, road selects 1, and water selects nothing.
    AddLayer("county", ShapeTypePolygon, {2, 0});
    AddLayer("road", ShapeTypeArc, {1});
    AddLayer("water", ShapeTypePolygon, {});

    EXPECT_EQ(engine->IdentifyAt(120, 45, FillHighlight, LineHighlight), IdentifyFound);

    // Highlights are keyed by shape index, so both county shapes get the fill colour whatever the
    // selection order.
    EXPECT_EQ(map->Layers[0].ShapeFill, (std::map<int, TMapColor>{{0, FillHighlight}, {2, FillHighlight}}));
    EXPECT_TRUE(map->Layers[0].ShapeLine.empty());
    EXPECT_EQ(map->Layers[1].ShapeLine, (std::map<int, TMapColor>{{1, LineHighlight}}));
    EXPECT_TRUE(map->Layers[1].ShapeFill.empty());
    // Road was added last and so lies on top; FieldData comes from it rather than from the county
    // below.
    EXPECT_EQ(Pairs(engine->FieldData),
              (std::vector<std::pair<std::string, std::string>>{{"NAME", "road 1"}, {"ID", "1"}}));
    // Each layer is searched at the clicked point, the busy cursor shown meanwhile.
    ASSERT_EQ(map->Searches.size(), 3u);
    for (const auto& search : map->Searches) {
        EXPECT_EQ(search.Box.MinX, 120);
        EXPECT_EQ(search.Box.MaxX, 120);
        EXPECT_EQ(search.Box.MinY, 45);
        EXPECT_EQ(search.Box.MaxY, 45);
    }
    // One true/false pair for each of the three layers searched.
    EXPECT_EQ(busyChanges, (std::vector<bool>{true, false, true, false, true, false}));
}

// Lines are drawn a pixel wide and points as 5-pixel squares: the search
// reaches 3 pixels through the current view, and at least 0.0001 degrees.
TEST_F(IdentifyAtTest, TheSearchReachesThreePixelsOrATenThousandthOfADegree) {
    // The tolerance is three pixels in degrees, but never less than 0.0001. For example, 6/800 =
    // 0.0075 degrees per pixel gives 0.0225, while 0.02/800 = 0.000025 gives 0.000075, which is
    // raised to 0.0001.
    struct TExtent {
        const char* Name;
        double PixelSize;  // degrees per pixel
        double Tolerance;
    };
    const TExtent extents[] = {
        {"state (New Mexico, 6 degrees on 800 pixels)", 6.0 / 800, 3 * 6.0 / 800},
        {"county (0.9 degrees on 800 pixels)", 0.9 / 800, 3 * 0.9 / 800},
        {"a few streets (0.02 degrees on 800 pixels)", 0.02 / 800, 0.0001},
    };
    AddLayer("county", ShapeTypePolygon, {0});
    AddLayer("road", ShapeTypeArc, {0});
    AddLayer("landmarks", ShapeTypePoint, {0});
    for (const TExtent& extent : extents) {
        map->Searches.clear();
        map->Origin = {-109.05, 31.33};
        map->PixelSize = extent.PixelSize;
        ASSERT_EQ(engine->IdentifyAt(400, 300, FillHighlight, LineHighlight), IdentifyFound);
        ASSERT_EQ(map->Searches.size(), 3u) << extent.Name;
        for (const auto& search : map->Searches) {
            // The point is Origin plus pixel offset times PixelSize on both axes. For the state
            // extent, x = -109.05 + 400 × 0.0075 = -106.05 and y = 31.33 + 300 × 0.0075 = 33.58.
            EXPECT_DOUBLE_EQ(search.Box.MinX, -109.05 + 400 * extent.PixelSize) << extent.Name;
            EXPECT_DOUBLE_EQ(search.Box.MinY, 31.33 + 300 * extent.PixelSize) << extent.Name;
            EXPECT_NEAR(search.Tolerance, extent.Tolerance, 1e-12) << extent.Name;
        }
    }
}

// Both selected shapes are highlighted, but FieldData comes from the first in selection order,
// record 1, not 3.
TEST_F(IdentifyAtTest, OverlappingShapesGiveTheFieldsOfTheFirstFound) {
    AddLayer("blocks", ShapeTypePolygon, {1, 3});
    EXPECT_EQ(engine->IdentifyAt(0, 0, FillHighlight, LineHighlight), IdentifyFound);
    EXPECT_EQ(map->Layers[0].ShapeFill.size(), 2u);
    EXPECT_EQ(engine->FieldData.at(0).FieldValue, "blocks 1");
}

// A point layer takes the line colour; its fill map stays empty.
TEST_F(IdentifyAtTest, PointsAreHighlightedWithTheLineColour) {
    AddLayer("landmarks", ShapeTypePoint, {3});
    EXPECT_EQ(engine->IdentifyAt(5, 5, FillHighlight, LineHighlight), IdentifyFound);
    EXPECT_TRUE(map->Layers[0].ShapeFill.empty());
    EXPECT_EQ(map->Layers[0].ShapeLine, (std::map<int, TMapColor>{{3, LineHighlight}}));
    EXPECT_EQ(engine->FieldData.at(0).FieldValue, "landmarks 3");
}

TEST_F(IdentifyAtTest, HitsListEveryShapeLayerByLayerFromTheTopDown) {
    // Scratch sets name their layer and county; a layer named otherwise has neither.
    AddLayer("CTYCU_35_013~42", ShapeTypePolygon, {2, 0});
    AddLayer("road", ShapeTypeArc, {1});
    AddLayer("water", ShapeTypePolygon, {});
    AddLayer("LPT_35_001~42", ShapeTypePoint, {3});

    ASSERT_EQ(engine->IdentifyAt(1, 1, FillHighlight, LineHighlight), IdentifyFound);
    struct TExpected {
        int Position;
        const char *Abrev, *State, *County;
        int Shape;
        const char* Name;
    };
    // Expected order: the top layer LPT (position 3) first, then road, then CTYCU's shapes in
    // selection order, 2 before 0. Water gives no hit. Names of the form abrev_state_county~...
    // give those three codes; "road" gives empty ones.
    const TExpected expected[] = {{3, "LPT", "35", "001", 3, "LPT_35_001~42 3"},
                                  {1, "", "", "", 1, "road 1"},
                                  {0, "CTYCU", "35", "013", 2, "CTYCU_35_013~42 2"},
                                  {0, "CTYCU", "35", "013", 0, "CTYCU_35_013~42 0"}};
    const auto& hits = engine->Hits();
    ASSERT_EQ(hits.size(), std::size(expected));
    for (std::size_t i = 0; i < hits.size(); ++i) {
        EXPECT_EQ(hits[i].LayerPosition, expected[i].Position) << i;
        // The recording map uses a layer's position as its handle, so both must agree.
        EXPECT_EQ(hits[i].LayerHandle, expected[i].Position) << i;
        EXPECT_EQ(hits[i].Abrev, expected[i].Abrev) << i;
        EXPECT_EQ(hits[i].StateFIPS, expected[i].State) << i;
        EXPECT_EQ(hits[i].CountyFIPS, expected[i].County) << i;
        EXPECT_EQ(hits[i].Shape, expected[i].Shape) << i;
        ASSERT_EQ(hits[i].Fields.size(), 2u) << i;
        EXPECT_EQ(hits[i].Fields[0].FieldValue, expected[i].Name) << i;
    }
    // Existing callers read the first hit's fields.
    EXPECT_EQ(Pairs(engine->FieldData), Pairs(hits.front().Fields));

    // With no selection anywhere the next pick finds nothing, and Hits() is emptied too.
    for (auto& layer : map->Layers) layer.Selection.clear();
    EXPECT_EQ(engine->IdentifyAt(1, 1, FillHighlight, LineHighlight), IdentifyNothing);
    EXPECT_TRUE(engine->Hits().empty());
}

TEST_F(IdentifyAtTest, NothingFoundClearsTheHighlightAndKeepsTheFields) {
    AddLayer("county", ShapeTypePolygon, {0});
    AddLayer("road", ShapeTypeArc, {0});
    ASSERT_EQ(engine->IdentifyAt(1, 1, FillHighlight, LineHighlight), IdentifyFound);
    // Copied now to show that a pick finding nothing leaves the fields alone.
    const auto before = engine->FieldData;
    for (auto& layer : map->Layers) layer.Selection.clear();

    // A new colour applies from the next pick on; this pick finds nothing.
    EXPECT_EQ(engine->IdentifyAt(300, 300, 0x00123456, 0x00654321), IdentifyNothing);
    // Highlights are cleared, but the layers' own fill and line colours stay.
    EXPECT_TRUE(map->Layers[0].ShapeFill.empty());
    EXPECT_TRUE(map->Layers[1].ShapeLine.empty());
    EXPECT_EQ(map->Layers[0].Fill, 0x00111111u) << "layer colours are kept";
    EXPECT_EQ(map->Layers[1].Line, 0x00010101u);
    EXPECT_EQ(Pairs(engine->FieldData), Pairs(before));

    // The colours passed in the pick that found nothing are used by this one.
    map->Layers[1].Selection = {2};
    EXPECT_EQ(engine->IdentifyAt(1, 1, 0x00123456, 0x00654321), IdentifyFound);
    EXPECT_EQ(map->Layers[1].ShapeLine, (std::map<int, TMapColor>{{2, 0x00654321}}));
}

TEST_F(IdentifyAtTest, AMapWithoutLayersFindsNothing) {
    // With no layers nothing is searched, and FieldData keeps the value set here.
    engine->FieldData = {{"KEPT", "yes"}};
    EXPECT_EQ(engine->IdentifyAt(10, 10, FillHighlight, LineHighlight), IdentifyNothing);
    EXPECT_EQ(engine->FieldData.size(), 1u);
}

TEST_F(IdentifyAtTest, ValuesAreDecodedAndNumbersWrittenPlainly) {
    // A table with string, integer and decimal fields, written without AddLayer so that each field
    // kind's text form can be checked.
    const fs::path base = dir.Path() / "places";
    TSourceLayerWriter writer(base, 'D',
                              {{"NAME", 'S', 20},
                               {"POP", 'I', 8},
                               {"TLID", 'I', 10},
                               {"AREA", 'D', 14, 6},
                               {"TINY", 'D', 14, 6},
                               {"EMPTY", 'D', 10, 2}});
    const std::vector<TSourceValue> values{
        std::string("Ca\xF1on  City"), std::int64_t{4213}, std::int64_t{1234567890}, 12.5, 0.0001, std::monostate{}};
    writer.AddRecord(values);
    writer.Close();
    TRecordingMap::TLayer layer;
    // The map names the layer with an upper-case extension, and the attribute table is still
    // found.
    layer.File = fs::path(base.string() + ".SHP");
    layer.ShapeType = ShapeTypePolygon;
    layer.Selection = {0};
    map->Layers.push_back(layer);

    ASSERT_EQ(engine->IdentifyAt(0, 0, FillHighlight, LineHighlight), IdentifyFound);
    EXPECT_EQ(Pairs(engine->FieldData),
              (std::vector<std::pair<std::string, std::string>>{{"NAME", "Ca\xC3\xB1on  City"},
                                                                {"POP", "4213"},
                                                                {"TLID", "1234567890"},
                                                                {"AREA", "12.5"},
                                                                {"TINY", "0.0001"},
                                                                {"EMPTY", ""}}));
    // A shape past the table's last record has empty values.
    map->Layers[0].Selection = {7};
    // Selecting shape 7 in a one-record table still counts as found; field names are kept with
    // empty values.
    ASSERT_EQ(engine->IdentifyAt(0, 0, FillHighlight, LineHighlight), IdentifyFound);
    EXPECT_EQ(engine->FieldData.at(0).FieldName, "NAME");
    EXPECT_EQ(engine->FieldData.at(0).FieldValue, "");
}

TEST_F(IdentifyAtTest, FailuresThrowAndTakeDownTheBusyCursor) {
    AddLayer("county", ShapeTypePolygon, {0});
    // A failing selection makes IdentifyAt throw, and the busy cursor is still taken down.
    map->FailSelection = true;
    EXPECT_THROW((void)engine->IdentifyAt(0, 0, FillHighlight, LineHighlight), TOrvexError);
    EXPECT_EQ(busyChanges, (std::vector<bool>{true, false}));

    map->FailSelection = false;
    // Without the .dbf, reading fields fails with "Cannot open file", and FieldData is left as it
    // was before the pick.
    fs::remove(dir.Path() / "county.dbf");
    engine->FieldData = {{"KEPT", "yes"}};
    try {
        (void)engine->IdentifyAt(0, 0, FillHighlight, LineHighlight);
        ADD_FAILURE() << "a missing attribute table must fail";
    } catch (const TOrvexError& error) {
        EXPECT_NE(std::string(error.what()).find("Cannot open file"), std::string::npos) << error.what();
    }
    EXPECT_EQ(engine->FieldData.at(0).FieldName, "KEPT");
    EXPECT_EQ(busyChanges.back(), false);
}

}  // namespace
}  // namespace Orvex
