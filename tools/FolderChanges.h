#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace Orvex {

// What was written into one folder since it was first looked at: the files
// that are new or replaced (another inode, size or change time), so an
// export that leaves a finished set alone counts nothing for it. Hidden
// files (the temporaries of the file protocol) are left out.
class TFolderChanges {
public:
    // Looks at folder now; a missing folder holds nothing.
    explicit TFolderChanges(std::filesystem::path folder);

    struct TWritten {
        int Files = 0;
        std::uint64_t Bytes = 0;
    };
    // What is new since the last call (since construction for the first):
    // each file is counted once, when it first shows as written.
    [[nodiscard]] TWritten TakeNew();

private:
    struct TStamp {
        ino_t Inode = 0;
        std::uint64_t Size = 0;
        std::int64_t ChangedNs = 0;
        bool operator==(const TStamp&) const = default;
    };
    [[nodiscard]] std::map<std::string, TStamp> Look() const;

    std::filesystem::path folder;
    std::map<std::string, TStamp> seen;
};

}  // namespace Orvex
