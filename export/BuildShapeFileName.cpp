/*
 * Builds the base names of exported layer files from a naming convention and a county's parts, and
 * the preview name the Options page shows for a convention. Both builders begin with PrefixPart
 * and end by dropping one leading underscore, so an empty prefix with no year or edition yields a
 * name that starts at the state part. The overload without a naming argument reads the settings
 * currently in memory through CurrentShapeFileNaming.
 */
#include "export/BuildShapeFileName.h"

#include <charconv>
#include <cstdio>

#include "app/C_Global.h"
#include "app/TOrvexError.h"

namespace Orvex {

namespace {

// Decimal integer with an optional sign; leading zeros allowed.
long ParseFIPS(const std::string& text) {
    const char* first = text.data();
    const char* last = first + text.size();
    // std::from_chars does not accept a leading '+', so it is skipped here; a leading '-' is still
    // parsed.
    if (first != last && *first == '+') ++first;
    long value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    // Rejects empty text, a lone "+", and trailing characters such as "19x".
    if (error != std::errc() || end != last || first == last)
        throw TOrvexError("'" + text + "' is not a valid integer value");
    return value;
}

std::string ZeroPadded(long value, int digits) {
    char buffer[32];
    // Pads to at least digits places: 6 with 2 gives "06", but 123 with 2 stays "123".
    std::snprintf(buffer, sizeof buffer, "%0*ld", digits, value);
    return buffer;
}

std::string PrefixPart(const TShapeFileNaming& naming) {
    std::string name = naming.Prefix;
    if (naming.Year) name += "00";
    if (naming.Edition) name += "FE";
    return name;
}

std::string DropLeadingUnderscore(std::string name) {
    if (!name.empty() && name.front() == '_') name.erase(0, 1);
    return name;
}

}  // namespace

TShapeFileNaming CurrentShapeFileNaming() {
    return {SFPrefix, SFYear, SFEdition, SFUseStateFIPS, SFUseStateName, SFUseCountyFIPS, SFUseLayerAbrev};
}

std::string BuildShapeFileName(const TShapeFileNaming& naming, const std::string& stateName,
                               const std::string& stateFIPS, const std::string& countyName,
                               const std::string& countyFIPS, const std::string& abrev) {
    const long state = ParseFIPS(stateFIPS);
    const long county = ParseFIPS(countyFIPS);
    std::string name = PrefixPart(naming);
    // The state part prefers FIPS, then the state name, then the code from StateFIPSToCode.
    if (naming.UseStateFIPS)
        name += "_" + ZeroPadded(state, 2);
    else if (naming.UseStateName)
        name += "_" + stateName;
    else
        name += "_" + StateFIPSToCode(static_cast<int>(state));
    name += "_" + (naming.UseCountyFIPS ? ZeroPadded(county, 3) : countyName);
    name += "_" + (naming.UseLayerAbrev ? abrev : LayerAbrevToLongName(abrev));
    // Example: empty prefix, flags FIPS and abbreviation on, "19", "1", "LKF" gives "_19_001_LKF",
    // returned as "19_001_LKF".
    return DropLeadingUnderscore(std::move(name));
}

std::string BuildShapeFileName(const std::string& stateName, const std::string& stateFIPS,
                               const std::string& countyName, const std::string& countyFIPS,
                               const std::string& abrev) {
    return BuildShapeFileName(CurrentShapeFileNaming(), stateName, stateFIPS, countyName, countyFIPS, abrev);
}

std::string ExampleShapeFileName(const TShapeFileNaming& naming) {
    std::string name = PrefixPart(naming);
    name += naming.UseStateFIPS ? "_06" : naming.UseStateName ? "_California" : "_CA";
    // The preview writes the county code as the user knows it ("97"), not zero-padded.
    name += naming.UseCountyFIPS ? "_97" : "_Sonoma";
    name += naming.UseLayerAbrev ? "_BLK" : "_Block Group";
    return DropLeadingUnderscore(std::move(name));
}

}  // namespace Orvex
