#pragma once

#include <filesystem>
#include <string>

// What the viewer checks of the export folder and how it turns an export's
// failure into a message the user can act on. Plain C++: the texts are the
// engine's ("Cannot create file <path>: <reason>"), the reasons the system's.
namespace Orvex {

// Why no file can be made in folder (the system's reason, as strerror gives
// it), or empty when one can. Made sure of by creating and removing a hidden
// file there: permissions, a read-only file system, a missing folder or a
// file in the way all answer for themselves.
[[nodiscard]] std::string CannotWriteInto(const std::filesystem::path& folder);

// The user's next step for an export error, or empty when there is none to
// give: a file or folder under exportDir that could not be created or written
// for lack of permission, a read-only file system, a folder that is gone or
// replaced by a file ("Choose another export folder on the Export page."), or
// for lack of space ("Free some space or choose another export folder on the
// Export page.").
[[nodiscard]] std::string ExportFailureAdvice(const std::string& error, const std::filesystem::path& exportDir);

// The error with its advice, if any, on a paragraph of its own.
[[nodiscard]] std::string ExportFailureText(const std::string& error, const std::filesystem::path& exportDir);

}  // namespace Orvex
