/*
 * Creates one shapefile layer with shapelib and fills it shape by shape and record by record. The
 * constructor turns the layer's kind letter into a shape type. Unless the kind is data-only 'D',
 * it creates the .shp (with its index), then creates the .dbf and adds every field in the given
 * order. AddShape and AddRecord each append at the end and keep separate counters, so a shape and
 * a record are paired only by the order in which callers add them. Close releases both handles,
 * and every failure is raised as a TOrvexError naming the file.
 */
#include "tools/encode/SourceLayerWriter.h"

#include <shapefil.h>

#include "app/TOrvexError.h"

namespace Orvex {

namespace {

// Maps the catalogue's kind letter to a shapelib shape type. 'D' gives SHPT_NULL, which the
// constructor takes as "no .shp file", and any other unknown letter throws before any file is
// created.
int ShapeTypeOfKind(char shapeKind) {
    switch (shapeKind) {
        case 'P':
            return SHPT_POLYGON;
        case 'L':
            return SHPT_ARC;
        case 'X':
            return SHPT_POINT;
        case 'D':
            return SHPT_NULL;
        default:
            throw TOrvexError(std::string("Unknown shape kind '") + shapeKind + "'");
    }
}

// Maps a field's type letter to the dBASE column type. Only 'S', 'I' and 'D' are accepted, so an
// unknown letter stops the constructor at that field, after the .dbf already exists.
DBFFieldType DbfTypeOf(char type) {
    switch (type) {
        case 'S':
            return FTString;
        case 'I':
            return FTInteger;
        case 'D':
            return FTDouble;
        default:
            throw TOrvexError(std::string("Unknown field type '") + type + "'");
    }
}

}  // namespace

// The kind is resolved in the member initializer, so an unknown kind throws before either file is
// opened; the .dbf is created for every kind, 'D' included.
TSourceLayerWriter::TSourceLayerWriter(const std::filesystem::path& base, char shapeKind,
                                       const std::vector<TSourceField>& fields)
    : fields(fields), base(base), shapeType(ShapeTypeOfKind(shapeKind)) {
    if (shapeType != SHPT_NULL) {
        // replace_extension works on a copy, so base keeps the form it was given and the error
        // messages show it; "roads" and "roads.dbf" both yield roads.shp.
        const auto shpPath = std::filesystem::path(base).replace_extension(".shp");
        shp.reset(SHPCreate(shpPath.c_str(), shapeType));
        if (!shp) throw TOrvexError("Cannot create file " + shpPath.string());
    }
    const auto dbfPath = std::filesystem::path(base).replace_extension(".dbf");
    // LDID 87 marks the table as Windows-1252 (ANSI) for readers such as GDAL.
    dbf.reset(DBFCreateEx(dbfPath.c_str(), "LDID/87"));
    if (!dbf) throw TOrvexError("Cannot create file " + dbfPath.string());
    for (const auto& field : fields) {
        // Decimals count only for 'D' fields; an 'I' or 'S' field is added with 0 decimals
        // whatever its Decimals member holds.
        const int decimals = field.Type == 'D' ? field.Decimals : 0;
        // DBFAddField returns a negative value on failure; fields are added in vector order, so
        // AddRecord's value i lands in fields[i].
        if (DBFAddField(dbf.get(), field.Name.c_str(), DbfTypeOf(field.Type), field.Width, decimals) < 0) {
            throw TOrvexError("Cannot add field " + field.Name + " to " + dbfPath.string());
        }
    }
}

void TSourceLayerWriter::AddShape(std::span<const int> partStarts, std::span<const double> x,
                                  std::span<const double> y) {
    // A data-only layer has no shape handle, so AddShape on it is an error rather than a silent
    // drop.
    if (!shp) throw TOrvexError("Layer " + base.string() + " holds no shapes");
    // Mismatched x and y lengths get the same "no vertices" message as an empty shape.
    if (x.size() != y.size() || x.empty()) {
        throw TOrvexError("Shape " + std::to_string(shapeCount) + " of " + base.string() + " has no vertices");
    }
    // A point layer writes exactly one vertex and no parts, ignoring extra vertices and
    // partStarts; x={3,7}, y={4,8} writes the point (3,4).
    const int vertexCount = shapeType == SHPT_POINT ? 1 : static_cast<int>(x.size());
    const int partCount = shapeType == SHPT_POINT ? 0 : static_cast<int>(partStarts.size());
    // Every part is marked as a ring; the vector only has to outlive the SHPCreateObject call,
    // which receives its data pointer.
    std::vector<int> partTypes(static_cast<std::size_t>(partCount), SHPP_RING);
    // With no parts both part arrays are passed as null; id -1 here and in SHPWriteObject appends
    // a new shape.
    TShpObject object(SHPCreateObject(shapeType, -1, partCount, partCount ? partStarts.data() : nullptr,
                                      partCount ? partTypes.data() : nullptr, vertexCount, x.data(), y.data(), nullptr,
                                      nullptr));
    // A null object and a negative write result take the same error path; shapeCount rises only
    // after success, so it names the shape that failed.
    if (!object || SHPWriteObject(shp.get(), -1, object.get()) < 0) {
        throw TOrvexError("Cannot write shape " + std::to_string(shapeCount) + " to " + base.string());
    }
    ++shapeCount;
}

void TSourceLayerWriter::AddRecord(std::span<const TSourceValue> values) {
    // Fewer values than fields is allowed and the rest become NULL; too many is an error raised
    // before anything is written.
    if (values.size() > fields.size()) {
        throw TOrvexError("Record " + std::to_string(recordCount) + " of " + base.string() + " has " +
                          std::to_string(values.size()) + " values for " + std::to_string(fields.size()) + " fields");
    }
    DBFHandle handle = dbf.get();
    // The record index is the count of records already written, so records are appended in call
    // order.
    const int record = recordCount;
    for (std::size_t index = 0; index < fields.size(); ++index) {
        const int field = static_cast<int>(index);
        // Used for each trailing field without a value; a default-constructed variant holds
        // monostate, so such fields take the NULL branch.
        const TSourceValue empty;
        const TSourceValue& value = index < values.size() ? values[index] : empty;
        int written = 1;
        if (std::holds_alternative<std::monostate>(value)) {
            written = DBFWriteNULLAttribute(handle, record, field);
        } else if (const auto* text = std::get_if<std::string>(&value)) {
            written = DBFWriteStringAttribute(handle, record, field, text->c_str());
        } else if (const auto* integer = std::get_if<std::int64_t>(&value)) {
            // shapelib formats numbers through a double either way; the double
            // writer also takes values wider than a C int (exact up to 2^53).
            written = DBFWriteDoubleAttribute(handle, record, field, static_cast<double>(*integer));
        } else {
            // The only alternative left here is double, so std::get cannot throw.
            written = DBFWriteDoubleAttribute(handle, record, field, std::get<double>(value));
        }
        // shapelib reports a value that does not fit its width as a failure
        // after writing it truncated: a fault of the source data.
        if (!written) {
            throw TOrvexError("Value of field " + fields[index].Name + " in record " + std::to_string(record) + " of " +
                              base.string() + " does not fit its width");
        }
    }
    // A failed field leaves recordCount unchanged, so the next AddRecord writes to the same record
    // index again.
    ++recordCount;
}

// The shape handle is released before the attribute handle; for a data-only layer it is already
// empty.
void TSourceLayerWriter::Close() {
    shp.reset();
    dbf.reset();
}

}  // namespace Orvex
