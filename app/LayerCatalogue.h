#pragma once

#include <cstdint>
#include <string>

namespace Orvex {

// One row of the layer catalogue; the catalogue index (0 to 72) is the layer's identity.
struct TLayerData {
    std::string LongName;
    std::string Abrev;        // MAPTYPE key in the state databases
    bool Show = false;        // ticked: drawn and exported
    std::uint32_t Color = 0;  // 0x00BBGGRR
    char ShapeKind = 0;       // 'P' polygons, 'L' lines, 'X' points, 'D' data only
};

// One ticked county of the selector tree; all fields as text.
// Texts are UTF-8 (decoded from the tree file's Windows-1252 labels).
struct TTigerLayerData {
    std::string StateFIPS;
    std::string StateName;
    std::string CountyFIPS;
    std::string CountyName;
};

// A contiguous range of catalogue rows shown as one group in the layer grid.
struct TLayerCategory {
    const char* Name;
    int First;
    int Last;
};

inline constexpr int LayerCount = 73;
inline constexpr int CategoryCount = 10;

// The ten categories in catalogue order.
[[nodiscard]] const TLayerCategory* LayerCategories();

// Sets EditionCode to "06FE", fills LongName, Abrev and ShapeKind of rows 0 to 72
// and sets LastLayerIndex to 72. Show and Color come from the settings.
void FillLayerCatalogue();

// LongName of the first row whose Abrev equals abrev exactly; empty when none.
[[nodiscard]] std::string LayerAbrevToLongName(const std::string& abrev);

// Default colour of catalogue row index (0 to 72); 0 for any other index.
// Lines and points take colours that read on white and over the polygon
// layers' default fills.
[[nodiscard]] std::uint32_t DefaultLayerColor(int index);

}  // namespace Orvex
