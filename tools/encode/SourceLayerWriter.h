#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "store/TShapelibHandles.h"

namespace Orvex {

// One dBASE field of a source layer: Type 'S' (character), 'I' (integer) or 'D' (decimal).
struct TSourceField {
    std::string Name;
    char Type = 'S';
    int Width = 0;
    int Decimals = 0;
};

// One attribute value; monostate leaves the field empty (dBASE NULL).
// Text is written as its bytes (Windows-1252 for the data of this program).
using TSourceValue = std::variant<std::monostate, std::string, std::int64_t, double>;

// Writes one layer of the packer's source tree with shapelib: base.shp and
// base.shx for a shape layer (kind 'P' polygons, 'L' lines, 'X' points) and
// base.dbf (tagged as Windows-1252) for every kind, 'D' data-only layers included.
class TSourceLayerWriter {
public:
    // Creates the files; throws TOrvexError when a file cannot be created,
    // the kind is unknown or a field cannot be added.
    TSourceLayerWriter(const std::filesystem::path& base, char shapeKind, const std::vector<TSourceField>& fields);
    TSourceLayerWriter(const TSourceLayerWriter&) = delete;
    TSourceLayerWriter& operator=(const TSourceLayerWriter&) = delete;

    // Appends a shape. partStarts holds the index of each part's first vertex
    // (empty for a single part); a point takes the first vertex.
    void AddShape(std::span<const int> partStarts, std::span<const double> x, std::span<const double> y);
    // Appends an attribute record; values beyond the fields are an error,
    // missing ones stay empty.
    void AddRecord(std::span<const TSourceValue> values);
    // Closes the files; the destructor closes them too, without reporting.
    void Close();

    [[nodiscard]] int ShapeCount() const { return shapeCount; }
    [[nodiscard]] int RecordCount() const { return recordCount; }

private:
    TShpHandle shp;
    TDbfHandle dbf;
    std::vector<TSourceField> fields;
    std::filesystem::path base;
    int shapeType = 0;
    int shapeCount = 0;
    int recordCount = 0;
};

}  // namespace Orvex
