/*
 * Keeps a snapshot of the regular, non-hidden files in one folder, each file name mapped to its
 * inode, size and change time. The constructor takes the first snapshot; each TakeNew takes a
 * fresh one, counts the files whose stamp is new or differs, and merges them into the kept
 * snapshot.
 */
#include "tools/FolderChanges.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

namespace Orvex {

TFolderChanges::TFolderChanges(std::filesystem::path folder) : folder(std::move(folder)), seen(Look()) {}

std::map<std::string, TFolderChanges::TStamp> TFolderChanges::Look() const {
    std::map<std::string, TStamp> files;
    // The folder is closed on every return; a folder that cannot be opened yields an empty map.
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return files;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (entry->d_name[0] == '.') continue;
        struct stat status {};
        // Symlinks are statted themselves rather than followed, so they fail S_ISREG and are
        // skipped.
        if (::fstatat(::dirfd(dir.get()), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
            continue;
        files[entry->d_name] = {status.st_ino, static_cast<std::uint64_t>(status.st_size),
                                status.st_ctim.tv_sec * 1'000'000'000LL + status.st_ctim.tv_nsec};
    }
    return files;
}

TFolderChanges::TWritten TFolderChanges::TakeNew() {
    TWritten written;
    for (const auto& [name, stamp] : Look()) {
        const auto before = seen.find(name);
        if (before != seen.end() && before->second == stamp) continue;
        ++written.Files;
        // A changed file adds its whole new size, not just the growth.
        written.Bytes += stamp.Size;
        seen[name] = stamp;
    }
    return written;
}

}  // namespace Orvex
