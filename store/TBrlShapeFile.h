#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "store/TByteStream.h"

namespace Orvex {

// Rebuilds an ESRI shapefile set (.shp, .shx, .dbf), or a lone .dbf, from a
// decoded compact shape stream and compact attribute stream. Holds no data:
// one instance serves one build. Failures throw TOrvexError.
class TBrlShapeFile {
public:
    // Writes shpFileName (ending in a three-letter extension) with its .shx,
    // and the .dbf named by replacing the last three characters with "dbf".
    void BuildShapefile(TByteSource& shapeStream, TByteSource& attributeStream,
                        const std::filesystem::path& shpFileName);
    // Writes only the .dbf named by replacing the last three characters of fileName with "dbf".
    void BuildDbf(TByteSource& attributeStream, const std::filesystem::path& fileName);
};

// Splits one line of a compact attribute stream at "|", honouring double quotes.
[[nodiscard]] std::vector<std::string> SplitAttributeLine(const std::string& line, bool keepEmpty);

}  // namespace Orvex
