#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace Orvex {

// One attribute of an identified shape.
struct TDBFTableData {
    std::string FieldName;
    std::string FieldValue;
};

// The names of the fields of the .dbf table and their values in record
// `record`, in field order, as UTF-8 decoded from the table's Windows-1252
// text. Numbers are written in the shortest form that reads back as the
// stored value ("12.5"); a record that does not exist and an empty cell give
// empty values. Throws TOrvexError "Cannot open file <table>" when the table
// cannot be opened.
[[nodiscard]] std::vector<TDBFTableData> ReadFieldData(const std::filesystem::path& table, int record);

}  // namespace Orvex
