/*
 * Checks the built-in layer catalogue that FillLayerCatalogue writes into the global Layers table:
 * the row count and unique abbreviations, chosen rows, category ranges, abbreviation lookup and
 * its limit at LastLayerIndex, and the default colour palette, including contrast checks for line
 * and point colours. The fixture clears LastLayerIndex and EditionCode before each fill, so every
 * test sees only the values the fill itself sets. The DefaultLayerColorTest tests have no fixture
 * and call FillLayerCatalogue themselves before reading Layers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "TTestSupport.h"
#include "app/C_Global.h"
#include "app/LayerCatalogue.h"

namespace Orvex {
namespace {

using Test::ColorDistance;

class LayerCatalogueTest : public ::testing::Test {
protected:
    void SetUp() override {
        LastLayerIndex = 0;
        EditionCode.clear();
        FillLayerCatalogue();
    }
};

TEST_F(LayerCatalogueTest, FillsSeventyThreeRows) {
    EXPECT_EQ(EditionCode, "06FE");
    // LastLayerIndex is the last index, 72, one less than the 73 rows.
    EXPECT_EQ(LastLayerIndex, 72);
    std::set<std::string> abbreviations;
    for (int index = 0; index < LayerCount; ++index) {
        const TLayerData& layer = Layers[index];
        EXPECT_FALSE(layer.LongName.empty()) << index;
        // Each ShapeKind must be one of P, L, X or D.
        EXPECT_NE(std::string("PLXD").find(layer.ShapeKind), std::string::npos) << index;
        abbreviations.insert(layer.Abrev);
    }
    // The abbreviations are the keys of the layers: no two rows share one.
    EXPECT_EQ(abbreviations.size(), static_cast<std::size_t>(LayerCount));
    // Rows past LayerCount in Layers must stay empty.
    for (int index = LayerCount; index < static_cast<int>(Layers.size()); ++index)
        EXPECT_TRUE(Layers[index].Abrev.empty() && Layers[index].LongName.empty()) << index;
}

TEST_F(LayerCatalogueTest, SpecialRows) {
    struct TCase {
        int Index;
        const char* LongName;
        const char* Abrev;
        char ShapeKind;
    };
    // Names are compared character for character, so a change in any text fails here.
    const TCase cases[] = {
        {0, "Counties 2006", "CTYCU", 'P'},
        {4, "Census Blocks 2006", "BLKCU", 'P'},
        {19, "CMSA-MSA 2000 - Consolidated Metropolitan Statistical Area", "MSA00", 'L'},
        {20, "PMSA 2000 - Primary Metropolitan Statistical Areas", "PMSA00", 'L'},
        {23, "Public Use Micro Data Areas (1%) 2000", "PUMA1", 'P'},
        {24, "Public Use Micro Data Areas (5%) 2000", "PUMA5", 'P'},
        {26, "Oregon Urban Growth Area", "UGA00", 'P'},
        {27, "Puerto Rico - Subbarios 2006", "SUBMCDCU", 'P'},
        {28, "Puerto Rico - Subbarios 2000", "SUBMCD00", 'P'},
        {35, "Congressional Districts (109th)", "CD108", 'P'},
        {46, "Roads", "LKA", 'L'},
        {48, "Miscalleneous Ground Transportation", "LKC", 'L'},
        {53, "Landmark - Points", "LPT", 'X'},
        {55, "Water polygons", "WAT", 'L'},
        {65, "Economic Census New England City and Town Metropolitan Divisions", "NECTADIVCU", 'P'},
        {66, "FGDC Compliant Metadata", "META", 'D'},
        {67, "Feature Specific Metadata", "MET", 'D'},
        {72, "Landmark Polygons With More Than One Name", "LPY2", 'D'},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Layers[c.Index].LongName, c.LongName) << c.Index;
        EXPECT_EQ(Layers[c.Index].Abrev, c.Abrev) << c.Index;
        EXPECT_EQ(Layers[c.Index].ShapeKind, c.ShapeKind) << c.Index;
    }
}

TEST_F(LayerCatalogueTest, CategoriesCoverTheCatalogueInOrder) {
    // The ranges are inclusive and follow one another without gaps: each First is the previous
    // Last plus one, from 0 to 72.
    const TLayerCategory expected[] = {
        {"Census Layers - Current", 0, 7},
        {"Census Layers  - 2000", 8, 16},
        {"Other Geographic Divisions", 17, 28},
        {"School Layers", 29, 34},
        {"Political Layers", 35, 39},
        {"Amer. Indian-Alaska Native Areas - Hawaiian Homelands", 40, 45},
        {"Physical Layers", 46, 52},
        {"Other Physical Layers", 53, 56},
        {"Economic census", 57, 65},
        {"Non-Visible Data", 66, 72},
    };
    const TLayerCategory* categories = LayerCategories();
    ASSERT_NE(categories, nullptr);
    for (int i = 0; i < CategoryCount; ++i) {
        EXPECT_EQ(std::string(categories[i].Name), expected[i].Name) << i;
        EXPECT_EQ(categories[i].First, expected[i].First) << i;
        EXPECT_EQ(categories[i].Last, expected[i].Last) << i;
    }
    // Exactly the rows of "Non-Visible Data" are data-only.
    for (int index = 0; index < LayerCount; ++index) EXPECT_EQ(Layers[index].ShapeKind == 'D', index >= 66) << index;
}

TEST_F(LayerCatalogueTest, AbrevToLongName) {
    // Only exact matches count: lower case, a shorter prefix, a trailing space and the empty
    // string all give "". Both LPY2 and LPY are found, so a match on a prefix is not enough.
    const std::pair<const char*, const char*> cases[] = {
        {"BLKCU", "Census Blocks 2006"},
        {"LKA", "Roads"},
        {"CTYCU", "Counties 2006"},
        {"LPY2", "Landmark Polygons With More Than One Name"},
        {"LPY", "Landmark - Polygons"},
        {"blkcu", ""},  // case-sensitive
        {"BLK", ""},
        {"BLKCU ", ""},
        {"", ""},
    };
    for (const auto& [abrev, longName] : cases) EXPECT_EQ(LayerAbrevToLongName(abrev), longName) << abrev;
}

TEST_F(LayerCatalogueTest, AbrevLookupStopsAtLastLayerIndex) {
    // Rows past 46 are not searched, so LKA at row 46 is still found while LKB gives "".
    LastLayerIndex = 46;
    EXPECT_EQ(LayerAbrevToLongName("LKA"), "Roads");
    EXPECT_EQ(LayerAbrevToLongName("LKB"), "");
}

TEST(DefaultLayerColorTest, Palette) {
    // Any index outside 0 to 72 gives 0.
    const std::pair<int, std::uint32_t> cases[] = {
        {0, 0x008080},  {1, 0x6BB7BD},  {16, 0x00008B}, {26, 0x8B0000}, {44, 0xD8BFD8},
        {45, 0x6BB7BD}, {72, 0xFF901E}, {-1, 0},        {73, 0},        {100, 0},  // outside the catalogue
    };
    for (const auto& [index, color] : cases) EXPECT_EQ(DefaultLayerColor(index), color) << index;
    // Polygon and data rows 45 to 72 reuse the colours of the polygon rows 1
    // to 28 (line and point rows have colours of their own).
    FillLayerCatalogue();
    const auto polygonOrData = [](int index) {
        return Layers[index].ShapeKind == 'P' || Layers[index].ShapeKind == 'D';
    };
    // Pairs each row with the row 44 before it, so 45 goes with 1 (both 0x6BB7BD) and 72 with 28.
    // A pair is checked only when both rows are polygon or data rows.
    for (int index = 45; index <= 72; ++index)
        if (polygonOrData(index) && polygonOrData(index - 44))
            EXPECT_EQ(DefaultLayerColor(index), DefaultLayerColor(index - 44)) << index;
}

// WCAG 2 relative luminance of a 0x00BBGGRR colour.
double Luminance(std::uint32_t color) {
    // The sRGB curve: channel values up to 0.04045 are scaled linearly, and larger ones follow the
    // 2.4 power.
    const auto linear = [](std::uint32_t channel) {
        const double c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // In 0x00BBGGRR the low byte is red, so it takes the 0.2126 weight and the top byte, blue,
    // takes 0.0722.
    return 0.2126 * linear(color & 0xFF) + 0.7152 * linear(color >> 8 & 0xFF) + 0.0722 * linear(color >> 16 & 0xFF);
}

double ContrastRatio(std::uint32_t a, std::uint32_t b) {
    const double la = Luminance(a), lb = Luminance(b);
    // The 0.05 terms keep the ratio between 1 (equal colours) and 21 (black on white).
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Lines and points are drawn on the white background and over polygon
// layers: each default line or point colour reaches the 3:1 contrast that
// graphics need on white, and stands clearly apart from every default fill.
TEST(DefaultLayerColorTest, LinesAndPointsReadOnWhiteAndOverEveryDefaultFill) {
    constexpr std::uint32_t White = 0xFFFFFF;
    constexpr double MinContrastOnWhite = 3.0;
    // About the difference of a mid grey from a mid blue.
    constexpr double MinDistanceFromFills = 100;
    FillLayerCatalogue();
    std::vector<std::uint32_t> fills;
    // Only polygon rows count as fills; data rows are not drawn.
    for (int index = 0; index < LayerCount; ++index)
        if (Layers[index].ShapeKind == 'P') fills.push_back(DefaultLayerColor(index));
    int checked = 0;
    for (int index = 0; index < LayerCount; ++index) {
        const char kind = Layers[index].ShapeKind;
        if (kind != 'L' && kind != 'X') continue;
        ++checked;
        const std::uint32_t color = DefaultLayerColor(index);
        EXPECT_GE(ContrastRatio(color, White), MinContrastOnWhite) << Layers[index].LongName;
        for (const std::uint32_t fill : fills)
            EXPECT_GE(ColorDistance(color, fill), MinDistanceFromFills)
                << Layers[index].LongName << " over fill " << std::hex << fill;
    }
    // Keeps the test from passing with nothing checked if no row were a line or a point.
    EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace Orvex
