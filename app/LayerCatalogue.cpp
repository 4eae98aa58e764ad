#include "app/LayerCatalogue.h"

#include <iterator>

#include "app/C_Global.h"

namespace Orvex {

namespace {

struct TCatalogueRow {
    const char* LongName;
    const char* Abrev;
    char ShapeKind;
};

// Rows 0 to 72 in catalogue order. The abbreviations are the MAPTYPE keys of
// the state databases and the texts are shown and used in file names exactly
// as they stand (including "Miscalleneous").
constexpr TCatalogueRow CatalogueRows[] = {
    // Census Layers - Current
    {"Counties 2006", "CTYCU", 'P'},
    {"County Subdivisions 2006", "COUSUBCU", 'P'},
    {"Census Tracts 2006", "TRTCU", 'P'},
    {"Census Block Groups 2006", "GRPCU", 'P'},
    {"Census Blocks 2006", "BLKCU", 'P'},
    {"Places 2006", "PLACECU", 'P'},
    {"Zip Code Tabulation Areas 2006 (3-Digit)", "ZCTA3CU", 'P'},
    {"Zip Code Tabulation Areas 2006 (5-Digit)", "ZCTA5CU", 'P'},
    // Census Layers  - 2000
    {"Counties 2000", "CTY00", 'P'},
    {"County Subdivisions 2000", "COUSUB00", 'P'},
    {"Census Tracts 2000", "TRT00", 'P'},
    {"Census Block Groups 2000", "GRP00", 'P'},
    {"Census Blocks 2000", "BLK00", 'P'},
    {"Voting Districts 2000", "VTD00", 'P'},
    {"Places 2000", "PLACE00", 'P'},
    {"Zip Code Tabulation Areas 2000 (3-Digit)", "ZCTA300", 'P'},
    {"Zip Code Tabulation Areas 2000 (5-Digit)", "ZCTA500", 'P'},
    // Other Geographic Divisions
    {"Traffic Analysis Zones", "TAZ", 'P'},
    {"Urban Areas 2000", "URB00", 'P'},
    {"CMSA-MSA 2000 - Consolidated Metropolitan Statistical Area", "MSA00", 'L'},
    {"PMSA 2000 - Primary Metropolitan Statistical Areas", "PMSA00", 'L'},
    {"Consolidated City 2006", "CONCITCU", 'P'},
    {"Consolidated City 2000", "CONCIT00", 'P'},
    {"Public Use Micro Data Areas (1%) 2000", "PUMA1", 'P'},
    {"Public Use Micro Data Areas (5%) 2000", "PUMA5", 'P'},
    {"New England County Metropolitan Areas 2000", "NECMA00", 'P'},
    {"Oregon Urban Growth Area", "UGA00", 'P'},
    {"Puerto Rico - Subbarios 2006", "SUBMCDCU", 'P'},
    {"Puerto Rico - Subbarios 2000", "SUBMCD00", 'P'},
    // School Layers
    {"Elementary School Districts 2006", "SDELMCU", 'P'},
    {"Secondary School Districts 2006", "SDSECCU", 'P'},
    {"Unified School Districts 2006", "SDUNICU", 'P'},
    {"Elementary School Districts 2000", "SDELM00", 'P'},
    {"Secondary School Districts 2000", "SDSEC00", 'P'},
    {"Unified School Districts 2000", "SDUNI00", 'P'},
    // Political Layers
    {"Congressional Districts (109th)", "CD108", 'P'},
    {"Congressional Districts (106th)", "CD106", 'P'},
    {"Congressional Districts - Current", "CDCU", 'P'},
    {"State Legislative District Lower chamber", "SLDL", 'P'},
    {"State Legislative District Upper chamber", "SLDU", 'P'},
    // Amer. Indian-Alaska Native Areas - Hawaiian Homelands
    {"Amer. Indian-Alaska Native Areas - Hawaiian Homelands 2006", "AIANHHCU", 'P'},
    {"Amer. Indian-Alaska Native Areas - Hawaiian Homelands 2000", "AIANHH00", 'P'},
    {"Alaska Native Regional Corporations 2006", "ANRCCU", 'P'},
    {"Alaska Native Regional Corporations 2000", "ANRC00", 'P'},
    {"American Indian Tribal Subdivisions 2006", "AITSCU", 'P'},
    {"American Indian Tribal Subdivisions 2000", "AITS00", 'P'},
    // Physical Layers
    {"Roads", "LKA", 'L'},
    {"Railroads", "LKB", 'L'},
    {"Miscalleneous Ground Transportation", "LKC", 'L'},
    {"Landmarks", "LKD", 'L'},
    {"Physical Features", "LKE", 'L'},
    {"Non-Visible Features", "LKF", 'L'},
    {"Hydrography", "LKH", 'L'},
    // Other Physical Layers
    {"Landmark - Points", "LPT", 'X'},
    {"Landmark - Polygons", "LPY", 'P'},
    {"Water polygons", "WAT", 'L'},
    {"Correction Count Polygons", "CQ", 'P'},
    // Economic census
    {"Economic Census County", "CTYEC", 'P'},
    {"Economic Census Places", "PLACEEC", 'P'},
    {"Economic Census Commercial Regions", "COMREG", 'P'},
    {"Economic Census Core Based Statistical Areas", "CBSACU", 'P'},
    {"Economic Combined Stat. Areas", "CSACU", 'P'},
    {"Economic Census Metro. Divisions", "METDIVCU", 'P'},
    {"Economic Census New England City and Town Areas", "NECTACU", 'P'},
    {"Economic Census Combined New England City and Town Areas", "CNECTACU", 'P'},
    {"Economic Census New England City and Town Metropolitan Divisions", "NECTADIVCU", 'P'},
    // Non-Visible Data
    {"FGDC Compliant Metadata", "META", 'D'},
    {"Feature Specific Metadata", "MET", 'D'},
    {"Alternative Feature Names For Roads", "ALT", 'D'},
    {"Additional Address Matching Information For Roads", "ADD2", 'D'},
    {"Zip 4 - Left and Right Information for Roads", "ZIP", 'D'},
    {"Polygons Corresponding To More Than One Landmark", "LPY3", 'D'},
    {"Landmark Polygons With More Than One Name", "LPY2", 'D'},
};

static_assert(std::size(CatalogueRows) == LayerCount);

constexpr TLayerCategory Categories[CategoryCount] = {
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

// Default colours, 0x00BBGGRR, of the polygon layers (the line and point
// layers have their own below). Entry 0 serves row 0 alone; rows above 44
// wrap round to entries 1 to 28.
constexpr std::uint32_t Palette[] = {
    0x008080, 0x6BB7BD, 0x0B86B8, 0x20A5DA, 0x00D7FF, 0x8CE6F0, 0xCDEBFF, 0xB5E4FF, 0x87B8DE,
    0x8CB4DE, 0x8F8FBC, 0x2D52A0, 0x13458B, 0x1E69D2, 0x3F85CD, 0x60A4F4, 0x00008B, 0x2A2AA5,
    0x5C5CCD, 0x8080F0, 0x7A96E9, 0x7AA0FF, 0x50FF7F, 0x4763FF, 0x008CFF, 0x00A5FF, 0x8B0000,
    0xCDA56A, 0xFF901E, 0xFFBF00, 0xFACE87, 0xE6E0B0, 0xEEEEAF, 0x006400, 0x008000, 0x71B33C,
    0x8FBC8F, 0x32CD32, 0x00FC7C, 0x800080, 0xD30094, 0xD355BA, 0xD670DA, 0xDDA0DD, 0xD8BFD8,
};

constexpr int PaletteWrap = 44;
static_assert(std::size(Palette) == PaletteWrap + 1);

// Default colours of the line and point layers, drawn over white and over
// the polygon fills above: dark or vivid enough to read on white (a
// contrast ratio of at least 3:1) and well apart from every default fill
// and from the two highlight colours. The palette's pale tans and golds
// vanish on white.
struct TLineDefault {
    int Index;
    std::uint32_t Color;
};
constexpr TLineDefault LineDefaults[] = {
    {19, 0xBE0050},  // CMSA-MSA boundaries: violet
    {20, 0xF0328C},  // PMSA boundaries: blue violet
    {46, 0x282828},  // roads: near black
    {47, 0x96466E},  // railroads: plum
    {48, 0x5A00BE},  // other ground transportation: crimson
    {49, 0x004646},  // landmarks: dark olive
    {50, 0x5A6E00},  // physical features: teal
    {51, 0x787878},  // non-visible features: grey
    {52, 0xFA3C00},  // hydrography: blue
    {53, 0x820AE6},  // landmark points: raspberry
    {55, 0xAA3200},  // water polygon outlines: navy
};

constexpr bool DrawnAsLinesOrPoints(int index) {
    const char kind = CatalogueRows[index].ShapeKind;
    return kind == 'L' || kind == 'X';
}

// Every line and point layer has its own default, and only those do.
constexpr bool LineDefaultsCoverTheLineLayers() {
    int listed = 0;
    for (const TLineDefault& entry : LineDefaults) {
        if (!DrawnAsLinesOrPoints(entry.Index)) return false;
        ++listed;
    }
    int drawn = 0;
    for (int index = 0; index < LayerCount; ++index) drawn += DrawnAsLinesOrPoints(index) ? 1 : 0;
    return listed == drawn;
}
static_assert(LineDefaultsCoverTheLineLayers());

}  // namespace

const TLayerCategory* LayerCategories() { return Categories; }

void FillLayerCatalogue() {
    EditionCode = "06FE";
    for (int index = 0; index < LayerCount; ++index) {
        const TCatalogueRow& row = CatalogueRows[index];
        TLayerData& layer = Layers[index];
        layer.LongName = row.LongName;
        layer.Abrev = row.Abrev;
        layer.ShapeKind = row.ShapeKind;
    }
    // Every loop over the catalogue ends at LastLayerIndex; setting it with the
    // rows keeps the lookups below usable as soon as the catalogue exists.
    LastLayerIndex = LayerCount - 1;
}

std::string LayerAbrevToLongName(const std::string& abrev) {
    // Slots beyond the catalogue are never consulted, whatever LastLayerIndex holds.
    const int last = LastLayerIndex < LayerCount ? LastLayerIndex : LayerCount - 1;
    for (int index = 0; index <= last; ++index)
        if (Layers[index].Abrev == abrev) return Layers[index].LongName;
    return {};
}

std::uint32_t DefaultLayerColor(int index) {
    if (index < 0 || index >= LayerCount) return 0;
    for (const TLineDefault& entry : LineDefaults)
        if (entry.Index == index) return entry.Color;
    return Palette[index > PaletteWrap ? index - PaletteWrap : index];
}

}  // namespace Orvex
