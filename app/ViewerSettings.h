#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The viewer's own values beside the 157 settings of the UI key, in a
// per-user key of their own: what the user chose (the data set, the export
// folder) and how the map looks. Unlike the UI key, a value is written the
// moment it changes, so a crash does not lose it.
namespace Orvex {

inline constexpr const char* ViewerKeyPath = "Software/Brellon/TIGERLines/Viewer";

// A value of the key; empty when the key or the value is missing, or the
// value has another type.
[[nodiscard]] std::optional<std::string> ReadViewerString(const std::string& name);
[[nodiscard]] std::optional<std::int32_t> ReadViewerInteger(const std::string& name);
// Writes one value at once, creating the key when missing. Throws
// TOrvexError when the key cannot be written.
void WriteViewerString(const std::string& name, const std::string& value);
void WriteViewerInteger(const std::string& name, std::int32_t value);

}  // namespace Orvex
