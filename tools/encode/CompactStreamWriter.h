#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "store/TByteStream.h"

namespace Orvex {

// Writes a compact shape stream record by record: the 104-byte header
// (ShapeType at offset 8, RecordCount at offset 16, the rest zero) when
// constructed, then per record PartCount, VertexCount, the part table when
// there is more than one part, and the vertices as millionths of a degree.
// Failures throw TOrvexError.
class TCompactShapeStreamWriter {
public:
    TCompactShapeStreamWriter(TByteSink& sink, int shapeType, int recordCount);

    // Writes one record. partStarts holds the first vertex of each part;
    // empty means one part starting at vertex 0. partTypes is empty (every
    // part a ring, type 5) or holds one type per part. A point record gets
    // PartCount 0 and its vertices as given. Coordinates are degrees; each
    // is rounded to the nearest millionth and must fit a signed 32-bit count.
    void WriteRecord(std::span<const int> partStarts, std::span<const int> partTypes, std::span<const double> x,
                     std::span<const double> y);
    // Checks that as many records were written as the header announced.
    void Finish() const;

private:
    void Append(std::int32_t value);

    TByteSink& sink;
    int shapeType;
    int recordCount;
    int written = 0;
    std::vector<std::uint8_t> buffer;
};

// A shape held in memory, in degrees (see TCompactShapeStreamWriter::WriteRecord).
struct TCompactShape {
    std::vector<int> PartStarts;
    std::vector<int> PartTypes;
    std::vector<double> X;
    std::vector<double> Y;
};

// The compact shape stream of shapes, all of shapeType (1 point, 3 arc, 5 polygon).
[[nodiscard]] std::vector<std::uint8_t> WriteCompactShapeStream(int shapeType, std::span<const TCompactShape> shapes);

// One field of a compact attribute stream: Type 'S' (text), 'I' (integer)
// or 'D' (decimal number with Decimals places).
struct TCompactField {
    char Type = 'S';
    std::string Name;
    int Width = 0;
    int Decimals = 0;
};

// Writes a compact attribute stream: the definition line when constructed,
// then one line per record, lines ending in CR LF. Tokens are joined with
// "|"; a token holding "|" is put in double quotes. The format has no
// escape for a double quote, CR, LF or NUL inside a value: such a value
// throws TOrvexError. Trailing empty values are left out (their fields stay
// empty all the same).
class TCompactAttributeStreamWriter {
public:
    TCompactAttributeStreamWriter(TByteSink& sink, std::span<const TCompactField> fields);
    // Writes one record line; values beyond the defined fields are written too.
    void WriteRecord(std::span<const std::string> values);

private:
    void WriteLine(const std::string& line);

    TByteSink& sink;
    std::string line;
};

// The compact attribute stream of fields and records.
[[nodiscard]] std::vector<std::uint8_t> WriteCompactAttributeStream(std::span<const TCompactField> fields,
                                                                    std::span<const std::vector<std::string>> records);

// Reads the shapefile shpFileName and its .dbf with shapelib and writes their
// compact shape and attribute streams. Z and M values are dropped (PointZ,
// ArcM ... become point, arc, polygon); null shapes, multipoints and
// multipatches cannot be carried and throw TOrvexError.
void ConvertShapefileToCompactStreams(const std::filesystem::path& shpFileName, TByteSink& shapeSink,
                                      TByteSink& attributeSink);

// Reads a .dbf with shapelib and writes its compact attribute stream. Numeric
// fields become 'I' when shapelib reads them as integers (no decimals, width
// below 10) and 'D' otherwise; logical and date fields become text fields of
// the same width. An empty numeric value followed by non-empty values cannot
// be carried (an empty 'I' or 'D' token is a conversion error) and throws.
void ConvertDbfToCompactAttributeStream(const std::filesystem::path& dbfFileName, TByteSink& attributeSink);

}  // namespace Orvex
