/*
 * Checks whether a folder accepts a new file, and turns an engine error text of the form "Cannot
 * create file <path>: <reason>" into advice when the path lies under the export folder.
 * ExportFailureAdvice splits the text at its last ": ", tests the path with IsWithin and matches
 * the reason against strerror texts through HasReason. ExportFailureText appends that advice to
 * the error as a separate paragraph.
 */
#include "ui/ExportFolderChecks.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "app/TFileDescriptor.h"

namespace Orvex {

namespace {

// The engine's texts for an output it could not make: prefix, path, ": ", reason.
constexpr std::array<std::string_view, 2> OutputFailurePrefixes = {"Cannot create file ", "Cannot write file "};

// The match is exact text equality with strerror's wording for each code.
bool HasReason(const std::string& reason, std::initializer_list<int> codes) {
    for (const int code : codes)
        if (reason == std::strerror(code)) return true;
    return false;
}

// Whether path is folder or lies below it, compared as the user's paths are
// written (no link is followed: the folder may be gone).
bool IsWithin(const std::filesystem::path& path, const std::filesystem::path& folder) {
    const std::filesystem::path inner = path.lexically_normal();
    std::filesystem::path outer = folder.lexically_normal();
    // A trailing slash leaves an empty last element; taking the parent path drops it, so "/out/"
    // compares like "/out".
    if (!outer.has_filename()) outer = outer.parent_path();
    auto p = inner.begin();
    // Whole path elements are compared, so /out/a.shp lies within /out but /outer/a.shp does not.
    for (auto f = outer.begin(); f != outer.end(); ++f, ++p)
        if (p == inner.end() || *p != *f) return false;
    return true;
}

}  // namespace

std::string CannotWriteInto(const std::filesystem::path& folder) {
    std::string probe = (folder / ".orvex-probe-XXXXXX").string();
    // mkostemp fills in the X's with a unique name and creates the file; on failure, the errno
    // text is the answer.
    TFileDescriptor file(::mkostemp(probe.data(), O_CLOEXEC));
    if (!file) return std::strerror(errno);
    ::unlink(probe.c_str());
    return {};
}

std::string ExportFailureAdvice(const std::string& error, const std::filesystem::path& exportDir) {
    for (const std::string_view prefix : OutputFailurePrefixes) {
        if (!error.starts_with(prefix)) continue;
        // The last ": " is used, so in "Cannot write file /a: b/x.shp: No space left on device"
        // the path is "/a: b/x.shp".
        const std::size_t colon = error.rfind(": ");
        if (colon == std::string::npos || colon < prefix.size()) return {};
        const std::filesystem::path path = error.substr(prefix.size(), colon - prefix.size());
        const std::string reason = error.substr(colon + 2);
        // With no export folder set, or for a path outside it, no advice is given.
        if (exportDir.empty() || !IsWithin(path, exportDir)) return {};
        if (HasReason(reason, {ENOSPC, EDQUOT}))
            return "Free some space or choose another export folder on the Export page.";
        if (HasReason(reason, {EACCES, EPERM, EROFS, ENOENT, ENOTDIR}))
            return "Choose another export folder on the Export page.";
        // Only the first matching prefix is considered, even when its reason is not recognised.
        return {};
    }
    return {};
}

std::string ExportFailureText(const std::string& error, const std::filesystem::path& exportDir) {
    const std::string advice = ExportFailureAdvice(error, exportDir);
    return advice.empty() ? error : error + "\n\n" + advice;
}

}  // namespace Orvex
