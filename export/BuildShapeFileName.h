#pragma once

#include <string>

namespace Orvex {

// The user's naming convention for exported files.
struct TShapeFileNaming {
    std::string Prefix;
    bool Year = false;
    bool Edition = false;
    bool UseStateFIPS = false;
    bool UseStateName = false;
    bool UseCountyFIPS = false;
    bool UseLayerAbrev = false;
};

// The naming convention as it stands in the settings in memory right now.
[[nodiscard]] TShapeFileNaming CurrentShapeFileNaming();

// Base name (no directory, no extension) of an exported layer of a county:
// prefix, "00", "FE", then "_" + state part, "_" + county part, "_" + layer
// part, with one leading "_" removed. FIPS texts are read as decimal numbers
// (leading zeros allowed); a text that is not one throws TOrvexError.
[[nodiscard]] std::string BuildShapeFileName(const TShapeFileNaming& naming, const std::string& stateName,
                                             const std::string& stateFIPS, const std::string& countyName,
                                             const std::string& countyFIPS, const std::string& abrev);

// Same, under the current settings.
[[nodiscard]] std::string BuildShapeFileName(const std::string& stateName, const std::string& stateFIPS,
                                             const std::string& countyName, const std::string& countyFIPS,
                                             const std::string& abrev);

// The example name the Options page previews for the naming convention, made
// from fixed example parts (California, 06, Sonoma, 97, BLK, Block Group).
[[nodiscard]] std::string ExampleShapeFileName(const TShapeFileNaming& naming);

}  // namespace Orvex
