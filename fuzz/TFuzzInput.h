#pragma once

// Helpers of the fuzz targets that need two inputs at once or files on disk.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

namespace Orvex::Fuzz {

// Splits one fuzz input into two byte strings: a little-endian 32-bit length
// of the first, the first, then everything after it as the second. A length
// beyond the input takes all of the rest; an input shorter than the length
// word is all second.
struct TTwoParts {
    std::span<const std::uint8_t> First, Second;
};

inline TTwoParts SplitInTwo(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return {{}, {data, size}};
    const std::size_t announced =
        std::size_t{data[0]} | std::size_t{data[1]} << 8 | std::size_t{data[2]} << 16 | std::size_t{data[3]} << 24;
    const std::size_t first = announced < size - 4 ? announced : size - 4;
    return {{data + 4, first}, {data + 4 + first, size - 4 - first}};
}

// A private folder below the system's temporary folder for one fuzzing
// process, emptied after every input and removed when the process ends.
class TScratchFolder {
public:
    explicit TScratchFolder(const char* name) {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
        if (!mkdtemp(pattern.data())) std::abort();
        path = pattern;
    }
    ~TScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;

    [[nodiscard]] const std::filesystem::path& Path() const { return path; }
    // Removes everything the last input left in the folder.
    void Empty() const {
        for (const auto& entry : std::filesystem::directory_iterator(path)) std::filesystem::remove_all(entry.path());
    }

private:
    std::filesystem::path path;
};

// Stops the run with what was found when condition does not hold.
inline void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

}  // namespace Orvex::Fuzz
