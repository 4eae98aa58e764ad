#pragma once

#include <string>

namespace Orvex {

// Converts single-byte Windows-1252 text (the tree file's node texts) to UTF-8,
// for names that go to the file system or the screen. The five bytes the code
// page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control
// of the same value, as Windows does, so every byte string converts losslessly.
[[nodiscard]] std::string Cp1252ToUtf8(const std::string& text);

// Converts UTF-8 to Windows-1252 (for writing tree files). A character the code
// page cannot hold, and every byte of malformed UTF-8, becomes '?'.
[[nodiscard]] std::string Utf8ToCp1252(const std::string& text);

}  // namespace Orvex
