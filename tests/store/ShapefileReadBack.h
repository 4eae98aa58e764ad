/*
 * Reads a shapefile and its dBASE table back through shapelib's reader into plain vectors, so
 * tests can compare what was written field by field, or as raw bytes through FileBytes.
 * ReadShapefile and ReadDbf each hold the opened file in a handle type from TShapelibHandles.h for
 * the whole read, and throw std::runtime_error when the open fails. Each shape object and each
 * attribute is copied out before its shapelib storage is let go.
 */
#pragma once

#include <shapefil.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "store/TShapelibHandles.h"

namespace Orvex::Test {

// Shapefiles read back with shapelib's own reader, for comparisons in tests.

struct TReadShape {
    // The object's nSHPType as shapelib reports it, which can differ from the file's ShapeType.
    int Type = 0;
    // Index into X and Y where each part begins, one entry per part; the last part runs to the end
    // of X.
    std::vector<int> PartStarts;
    std::vector<double> X;
    std::vector<double> Y;
};

struct TReadShapefile {
    int ShapeType = 0;
    std::vector<TReadShape> Shapes;
};

// Walks object indices 0 to count-1 as SHPGetInfo reports them. Any object that fails to read
// throws, so a partly read file never comes back as a result.
inline TReadShapefile ReadShapefile(const std::filesystem::path& shp) {
    TReadShapefile result;
    const TShpHandle handle(SHPOpen(shp.c_str(), "rb"));
    if (!handle) throw std::runtime_error("SHPOpen failed for " + shp.string());
    int count = 0;
    // The two bounds pointers are null because only the count and the file's shape type are
    // wanted.
    SHPGetInfo(handle.get(), &count, &result.ShapeType, nullptr, nullptr);
    for (int i = 0; i < count; ++i) {
        const TShpObject object(SHPReadObject(handle.get(), i));
        if (!object) throw std::runtime_error("SHPReadObject failed");
        TReadShape shape;
        shape.Type = object->nSHPType;
        // Copied while the object handle is alive; the handle releases shapelib's arrays at the
        // end of each iteration.
        shape.PartStarts.assign(object->panPartStart, object->panPartStart + object->nParts);
        shape.X.assign(object->padfX, object->padfX + object->nVertices);
        shape.Y.assign(object->padfY, object->padfY + object->nVertices);
        result.Shapes.push_back(std::move(shape));
    }
    return result;
}

struct TReadDbf {
    // "NAME type width decimals" per field, type as the dBASE letter.
    std::vector<std::string> Fields;
    // Per record and field: the text as shapelib reads it, or nullopt when empty.
    std::vector<std::vector<std::optional<std::string>>> Records;
};

// Field descriptions come first, then every record in file order with one entry per field, so
// Records[i][j] lines up with Fields[j].
inline TReadDbf ReadDbf(const std::filesystem::path& dbf) {
    TReadDbf result;
    const TDbfHandle handle(DBFOpen(dbf.c_str(), "rb"));
    if (!handle) throw std::runtime_error("DBFOpen failed for " + dbf.string());
    const int fieldCount = DBFGetFieldCount(handle.get());
    for (int j = 0; j < fieldCount; ++j) {
        // One byte longer than shapelib's read length and zeroed, so the name is always
        // terminated.
        char name[XBASE_FLDNAME_LEN_READ + 1] = {};
        int width = 0;
        int decimals = 0;
        DBFGetFieldInfo(handle.get(), j, name, &width, &decimals);
        result.Fields.push_back(std::string(name) + " " + DBFGetNativeFieldType(handle.get(), j) + " " +
                                std::to_string(width) + " " + std::to_string(decimals));
    }
    for (int i = 0; i < DBFGetRecordCount(handle.get()); ++i) {
        std::vector<std::optional<std::string>> record;
        for (int j = 0; j < fieldCount; ++j) {
            // A NULL attribute becomes nullopt, which keeps it apart from a present but blank
            // value.
            if (DBFIsAttributeNULL(handle.get(), i, j))
                record.emplace_back();
            else
                record.emplace_back(DBFReadStringAttribute(handle.get(), i, j));
        }
        result.Records.push_back(std::move(record));
    }
    return result;
}

// A file that cannot be opened gives an empty vector, because the stream yields no characters.
inline std::vector<std::uint8_t> FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace Orvex::Test
