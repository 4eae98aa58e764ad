/*
 * Encodes shapes and attribute records into the compact shape and attribute streams, either from
 * memory or by reading a shapefile and its .dbf through shapelib. The shape writer sends its
 * header when constructed, then builds each record in one reused byte buffer and sends it whole.
 * Finish must be called afterwards to confirm the announced count. The attribute writer sends its
 * definition line when constructed, then one line per record. The shapefile converter writes every
 * shape before it converts the .dbf of the same base name into the attribute sink.
 */
#include "tools/encode/CompactStreamWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/TOrvexError.h"
#include "store/TShapelibHandles.h"

namespace Orvex {

namespace {

constexpr int PointType = 1;
constexpr int ArcType = 3;
constexpr int PolygonType = 5;
// This is the part type used when the caller gives none. It equals PolygonType in value, but it
// goes into each record's part table, not the header.
constexpr int RingPartType = 5;
constexpr std::size_t HeaderSize = 104;

void WriteAllOrThrow(TByteSink& sink, const void* data, std::size_t size, const char* what) {
    if (sink.Write(data, size) != size) throw TOrvexError(std::string("Cannot write the compact ") + what + " stream");
}

// std::round rounds halves away from zero. For example, -106.7654321 becomes -106765432 and
// 0.0000005 becomes 1. Any value beyond about ±2147.48 degrees, and NaN or infinity, throws.
std::int32_t ToMillionths(double degrees) {
    const double scaled = std::round(degrees * 1e6);
    if (!std::isfinite(scaled) || scaled < INT32_MIN || scaled > INT32_MAX)
        throw TOrvexError("The coordinate " + std::to_string(degrees) + " does not fit the compact shape stream");
    return static_cast<std::int32_t>(scaled);
}

// The two-dimensional base of a shapefile shape type, or 0 when the compact
// shape stream cannot carry it.
int BaseShapeType(int type) {
    switch (type) {
        case SHPT_POINT:
        case SHPT_POINTZ:
        case SHPT_POINTM:
            return PointType;
        case SHPT_ARC:
        case SHPT_ARCZ:
        case SHPT_ARCM:
            return ArcType;
        case SHPT_POLYGON:
        case SHPT_POLYGONZ:
        case SHPT_POLYGONM:
            return PolygonType;
        default:
            return 0;
    }
}

// The whole value is refused rather than altered, so no text is silently changed.
void CheckToken(const std::string& value) {
    for (const char c : value)
        if (c == '"' || c == '\r' || c == '\n' || c == '\0')
            throw TOrvexError("The value \"" + value +
                              "\" holds a double quote, a line end or a NUL, which the compact attribute "
                              "stream cannot carry");
}

}  // namespace

TCompactShapeStreamWriter::TCompactShapeStreamWriter(TByteSink& sink, int shapeType, int recordCount)
    : sink(sink), shapeType(shapeType), recordCount(recordCount) {
    if (recordCount < 0) throw TOrvexError("A compact shape stream cannot hold a negative number of records");
    // The header is built in the buffer that later records reuse; every byte that put does not set
    // stays zero.
    buffer.assign(HeaderSize, 0);
    // put stores little-endian, so a recordCount of 300 becomes 2C 01 00 00.
    const auto put = [&](std::size_t offset, std::int32_t value) {
        for (int i = 0; i < 4; ++i)
            buffer[offset + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i));
    };
    put(8, shapeType);
    put(16, recordCount);
    // The header is sent at once, so a failing sink throws from the constructor.
    WriteAllOrThrow(sink, buffer.data(), buffer.size(), "shape");
}

void TCompactShapeStreamWriter::Append(std::int32_t value) {
    // Negative values keep their two's-complement bits: -1 is written as FF FF FF FF.
    const auto u = static_cast<std::uint32_t>(value);
    buffer.push_back(static_cast<std::uint8_t>(u));
    buffer.push_back(static_cast<std::uint8_t>(u >> 8));
    buffer.push_back(static_cast<std::uint8_t>(u >> 16));
    buffer.push_back(static_cast<std::uint8_t>(u >> 24));
}

void TCompactShapeStreamWriter::WriteRecord(std::span<const int> partStarts, std::span<const int> partTypes,
                                            std::span<const double> x, std::span<const double> y) {
    // This check comes first, so an extra record throws before any of its bytes are built.
    if (written == recordCount)
        throw TOrvexError("More shape records written than the " + std::to_string(recordCount) + " announced");
    if (x.size() != y.size()) throw TOrvexError("A shape needs as many Y as X coordinates");
    if (!partTypes.empty() && partTypes.size() != partStarts.size())
        throw TOrvexError("A shape needs one part type per part");
    if (x.size() > INT32_MAX || partStarts.size() > INT32_MAX) throw TOrvexError("A shape is too large");

    const bool point = shapeType == PointType;
    // A point gets 0 and its partStarts are ignored; an empty partStarts gives 1; three starts
    // give 3.
    const int partCount = point ? 0 : std::max<int>(1, static_cast<int>(partStarts.size()));
    // The buffer still holds the header or the previous record.
    buffer.clear();
    Append(partCount);
    Append(static_cast<std::int32_t>(x.size()));
    // For a single part, no table is written, so a partStarts[0] other than 0 is dropped. For
    // example, starts {0, 4} with no types give the table 5, 0, 5, 4.
    if (partCount > 1) {
        for (std::size_t i = 0; i < partStarts.size(); ++i) {
            Append(partTypes.empty() ? RingPartType : partTypes[i]);
            Append(partStarts[i]);
        }
    }
    for (std::size_t i = 0; i < x.size(); ++i) {
        Append(ToMillionths(x[i]));
        Append(ToMillionths(y[i]));
    }
    // ToMillionths may throw above; because the buffer is sent only here, nothing of a failed
    // record reaches the sink.
    WriteAllOrThrow(sink, buffer.data(), buffer.size(), "shape");
    ++written;
}

// Nothing is written here. It throws only when fewer records came than announced, since
// WriteRecord refuses extra ones.
void TCompactShapeStreamWriter::Finish() const {
    if (written != recordCount)
        throw TOrvexError("Only " + std::to_string(written) + " of the " + std::to_string(recordCount) +
                          " announced shape records were written");
}

std::vector<std::uint8_t> WriteCompactShapeStream(int shapeType, std::span<const TCompactShape> shapes) {
    TMemorySink sink;
    TCompactShapeStreamWriter writer(sink, shapeType, static_cast<int>(shapes.size()));
    for (const TCompactShape& shape : shapes) writer.WriteRecord(shape.PartStarts, shape.PartTypes, shape.X, shape.Y);
    writer.Finish();
    return sink.Bytes();
}

TCompactAttributeStreamWriter::TCompactAttributeStreamWriter(TByteSink& sink, std::span<const TCompactField> fields)
    : sink(sink) {
    std::string definition;
    for (const TCompactField& field : fields) {
        // For example, fields S NAME 30 and D AREA 12 3 give the definition
        // "S|NAME|30|D|AREA|12|3".
        if (field.Type != 'S' && field.Type != 'I' && field.Type != 'D')
            throw TOrvexError(std::string("Unknown compact field type ") + field.Type);
        // Names are never quoted, unlike values, so a name holding "|" would split the definition.
        if (field.Name.empty() || field.Name.find('|') != std::string::npos) {
            throw TOrvexError("The field name \"" + field.Name + "\" cannot be written to a compact attribute stream");
        }
        CheckToken(field.Name);
        if (!definition.empty()) definition += '|';
        definition += field.Type;
        definition += '|' + field.Name + '|' + std::to_string(field.Width);
        if (field.Type == 'D') definition += '|' + std::to_string(field.Decimals);
    }
    WriteLine(definition);
}

void TCompactAttributeStreamWriter::WriteRecord(std::span<const std::string> values) {
    std::size_t count = values.size();
    while (count > 0 && values[count - 1].empty()) --count;
    line.clear();
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& value = values[i];
        CheckToken(value);
        if (i > 0) line += '|';
        // For example, the value x|y is written as "x|y", quotes included.
        if (value.find('|') != std::string::npos) {
            line += '"';
            line += value;
            line += '"';
        } else {
            line += value;
        }
    }
    WriteLine(line);
}

void TCompactAttributeStreamWriter::WriteLine(const std::string& text) {
    WriteAllOrThrow(sink, text.data(), text.size(), "attribute");
    WriteAllOrThrow(sink, "\r\n", 2, "attribute");
}

std::vector<std::uint8_t> WriteCompactAttributeStream(std::span<const TCompactField> fields,
                                                      std::span<const std::vector<std::string>> records) {
    TMemorySink sink;
    TCompactAttributeStreamWriter writer(sink, fields);
    for (const auto& record : records) writer.WriteRecord(record);
    return sink.Bytes();
}

void ConvertShapefileToCompactStreams(const std::filesystem::path& shpFileName, TByteSink& shapeSink,
                                      TByteSink& attributeSink) {
    const std::string name = shpFileName.string();
    const TShpHandle shp(SHPOpen(name.c_str(), "rb"));
    if (!shp) throw TOrvexError("Cannot open file " + name);
    int count = 0;
    int fileType = 0;
    // Only the record count and the file's shape type are asked for; the bounds are not needed.
    SHPGetInfo(shp.get(), &count, &fileType, nullptr, nullptr);
    const int shapeType = BaseShapeType(fileType);
    if (shapeType == 0)
        throw TOrvexError(name + ": shape type " + std::to_string(fileType) +
                          " cannot be carried by a compact shape stream");

    TCompactShapeStreamWriter writer(shapeSink, shapeType, count);
    std::vector<int> partStarts;
    std::vector<int> partTypes;
    for (int i = 0; i < count; ++i) {
        const TShpObject object(SHPReadObject(shp.get(), i));
        if (!object) throw TOrvexError(name + ": cannot read shape " + std::to_string(i));
        // Every shape must share the file's base type; a null shape maps to 0 and fails here.
        if (BaseShapeType(object->nSHPType) != shapeType)
            throw TOrvexError(name + ": shape " + std::to_string(i) + " has type " + std::to_string(object->nSHPType) +
                              ", which a compact shape stream of type " + std::to_string(shapeType) + " cannot carry");
        // Negative counts are clamped to 0. Missing part arrays give empty vectors, which the
        // writer treats as one part starting at vertex 0. The vectors are reused across records.
        const auto parts = static_cast<std::size_t>(std::max(object->nParts, 0));
        partStarts.assign(object->panPartStart, object->panPartStart + (object->panPartStart ? parts : 0));
        partTypes.assign(object->panPartType, object->panPartType + (object->panPartType ? parts : 0));
        const auto vertices = static_cast<std::size_t>(std::max(object->nVertices, 0));
        // The spans point into shapelib's arrays, which live until object goes out of scope at the
        // end of this iteration.
        writer.WriteRecord(partStarts, partTypes, std::span<const double>(object->padfX, vertices),
                           std::span<const double>(object->padfY, vertices));
    }
    writer.Finish();

    // For example, roads.shp becomes roads.dbf. A missing .dbf throws only after the shape sink
    // has received every record.
    std::filesystem::path dbfFileName = shpFileName;
    ConvertDbfToCompactAttributeStream(dbfFileName.replace_extension(".dbf"), attributeSink);
}

void ConvertDbfToCompactAttributeStream(const std::filesystem::path& dbfFileName, TByteSink& attributeSink) {
    const std::string name = dbfFileName.string();
    const TDbfHandle dbf(DBFOpen(name.c_str(), "rb"));
    if (!dbf) throw TOrvexError("Cannot open file " + name);

    const int fieldCount = DBFGetFieldCount(dbf.get());
    std::vector<TCompactField> fields(static_cast<std::size_t>(fieldCount));
    for (int j = 0; j < fieldCount; ++j) {
        char fieldName[XBASE_FLDNAME_LEN_READ + 1] = {};
        TCompactField& field = fields[j];
        // Logical and date fields are carried as text; any other type shapelib reports throws.
        switch (DBFGetFieldInfo(dbf.get(), j, fieldName, &field.Width, &field.Decimals)) {
            case FTInteger:
                field.Type = 'I';
                break;
            case FTDouble:
                field.Type = 'D';
                break;
            case FTString:
            case FTLogical:
            case FTDate:
                field.Type = 'S';
                break;
            default:
                throw TOrvexError(name + ": field " + std::to_string(j) + " has a type shapelib cannot read");
        }
        if (field.Type != 'D') field.Decimals = 0;
        field.Name = fieldName;
    }
    TCompactAttributeStreamWriter writer(attributeSink, fields);

    const int recordCount = DBFGetRecordCount(dbf.get());
    std::vector<std::string> values(static_cast<std::size_t>(fieldCount));
    for (int i = 0; i < recordCount; ++i) {
        int lastFilled = -1;
        for (int j = 0; j < fieldCount; ++j) {
            // A null attribute and a null string read alike, as an empty value.
            const char* text = DBFIsAttributeNULL(dbf.get(), i, j) ? "" : DBFReadStringAttribute(dbf.get(), i, j);
            values[j] = text ? text : "";
            if (!values[j].empty()) lastFilled = j;
        }
        // Only empties before the last filled value matter, because WriteRecord drops trailing
        // ones. For fields I, S, I, the values "", "x", "" throw, while "5", "", "" are written as
        // "5".
        for (int j = 0; j < lastFilled; ++j)
            if (values[j].empty() && fields[j].Type != 'S')
                throw TOrvexError(name + ": record " + std::to_string(i) + ", field " + fields[j].Name +
                                  " is empty; a compact attribute stream cannot carry an empty number "
                                  "before later values");
        writer.WriteRecord(values);
    }
}

}  // namespace Orvex
