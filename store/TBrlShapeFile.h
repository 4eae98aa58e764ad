#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "store/TByteStream.h"

namespace Orvex {

// Rebuilds an ESRI shapefile set (.shp, .shx, .dbf), or a lone .dbf, from a
// decoded compact shape stream and compact attribute stream, writing through
// shapelib. Holds no data: one instance serves one build. Failures throw
// TOrvexError ("Cannot create file <path>", a read error naming the shape
// record, a conversion error naming the offending text, a shape count and a
// record count that differ); files written before a failure stay on disk.
// Streams are read piece by piece: memory is bounded by one record.
class TBrlShapeFile {
public:
    // Writes shpFileName's .shp and .shx (shapelib gives them the lower-case
    // extensions .shp and .shx), and the .dbf named by replacing the last
    // three characters of shpFileName with "dbf". shpFileName must end in a
    // three-letter extension. The attribute stream must hold one record per
    // shape.
    void BuildShapefile(TByteSource& shapeStream, TByteSource& attributeStream,
                        const std::filesystem::path& shpFileName);
    // Writes only the .dbf named by replacing the last three characters of fileName with "dbf".
    void BuildDbf(TByteSource& attributeStream, const std::filesystem::path& fileName);
};

// Splits one line of a compact attribute stream at "|", honouring double
// quotes (which have no escape); keepEmpty keeps empty tokens.
[[nodiscard]] std::vector<std::string> SplitAttributeLine(std::string_view line, bool keepEmpty);

}  // namespace Orvex
