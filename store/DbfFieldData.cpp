/*
 * Opens the .dbf table through shapelib, reads each field's name, type and the cell of one record,
 * and returns them as UTF-8 name and value pairs in field order; the handle closes when the
 * function returns or throws.
 */
#include "store/DbfFieldData.h"

#include <shapefil.h>

#include <algorithm>
#include <charconv>

#include "app/TOrvexError.h"
#include "app/TextEncoding.h"
#include "store/TShapelibHandles.h"

namespace Orvex {

namespace {

// The shortest decimal text that reads back as value, never in exponent form.
std::string NumberText(double value) {
    // The fixed form of the largest or smallest doubles runs past 300 characters, so 400 holds any
    // finite value.
    char buffer[400];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return error == std::errc() ? std::string(buffer, end) : std::to_string(value);
}

}  // namespace

std::vector<TDBFTableData> ReadFieldData(const std::filesystem::path& table, int record) {
    TDbfHandle dbf(DBFOpen(table.c_str(), "rb"));
    if (!dbf) throw TOrvexError("Cannot open file " + table.string());
    const int fields = DBFGetFieldCount(dbf.get());
    std::vector<TDBFTableData> data;
    // Clamped so that a negative field count cannot turn into a huge size.
    data.reserve(static_cast<std::size_t>(std::max(fields, 0)));
    for (int k = 0; k < fields; ++k) {
        // Zero-filled, with room for the terminator after the longest name.
        char name[XBASE_FLDNAME_LEN_READ + 1] = {};
        int width = 0, decimals = 0;
        const DBFFieldType type = DBFGetFieldInfo(dbf.get(), k, name, &width, &decimals);
        std::string value;
        if (!DBFIsAttributeNULL(dbf.get(), record, k)) {
            if (type == FTInteger) {
                value = std::to_string(DBFReadIntegerAttribute(dbf.get(), record, k));
            } else if (type == FTDouble) {
                value = NumberText(DBFReadDoubleAttribute(dbf.get(), record, k));
            } else if (const char* text = DBFReadStringAttribute(dbf.get(), record, k)) {
                value = text;
            }
        }
        data.push_back({Cp1252ToUtf8(name), Cp1252ToUtf8(value)});
    }
    return data;
}

}  // namespace Orvex
