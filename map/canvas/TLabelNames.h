#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace Orvex {

// The text of field (matched without regard to case) in every record of the
// .dbf beside shpFile, as UTF-8 decoded from the table's Windows-1252 text
// with surrounding blanks removed; record r names shape r. A table that
// cannot be opened, or has no such field, names nothing (an empty list):
// labels are an addition to the map, never a reason to refuse a layer.
[[nodiscard]] std::vector<std::string> ReadLabelNames(const std::filesystem::path& shpFile, const std::string& field);

}  // namespace Orvex
