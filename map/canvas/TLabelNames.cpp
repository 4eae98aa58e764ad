/*
 * Reads one column of the .dbf table beside a shapefile through shapelib into a list indexed by
 * record, each value trimmed of spaces and decoded from Windows-1252 to UTF-8.
 */
#include "map/canvas/TLabelNames.h"

#include <shapefil.h>

#include <algorithm>

#include "app/TextEncoding.h"
#include "store/TShapelibHandles.h"

namespace Orvex {

std::vector<std::string> ReadLabelNames(const std::filesystem::path& shpFile, const std::string& field) {
    auto table = shpFile;
    table.replace_extension(".dbf");
    TDbfHandle dbf(DBFOpen(table.c_str(), "rb"));
    if (!dbf) return {};
    const int column = DBFGetFieldIndex(dbf.get(), field.c_str());
    if (column < 0) return {};
    const int records = DBFGetRecordCount(dbf.get());
    // There is one entry per record from the start, so null, unreadable or all-blank values stay
    // empty strings and indices still match shape numbers. A negative record count gives an empty
    // list.
    std::vector<std::string> names(static_cast<std::size_t>(std::max(records, 0)));
    for (int r = 0; r < records; ++r) {
        if (DBFIsAttributeNULL(dbf.get(), r, column)) continue;
        const char* text = DBFReadStringAttribute(dbf.get(), r, column);
        if (!text) continue;
        std::string name = text;
        const auto first = name.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        name = name.substr(first, name.find_last_not_of(' ') - first + 1);
        names[static_cast<std::size_t>(r)] = Cp1252ToUtf8(name);
    }
    return names;
}

}  // namespace Orvex
