#include "store/TOutputFileSet.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <optional>
#include <system_error>

#include "app/TFileDescriptor.h"

namespace Orvex {

namespace fs = std::filesystem;

namespace {

// Every temporary starts with this; the writer's pid and a serial follow.
constexpr std::string_view TemporaryPrefix = ".orvex-";

std::atomic<unsigned long> nextSerial = 0;

[[noreturn]] void Fail(const char* what, const fs::path& file, int error) {
    throw TOrvexError(what + file.string() + ": " + std::strerror(error));
}

void SyncFile(const fs::path& file, const fs::path& shown) {
    TFileDescriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!descriptor || ::fsync(descriptor.Get()) != 0) Fail("Cannot write file ", shown, errno);
}

bool WriteWhole(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The commit lock of a folder: writers into one folder rename their outputs
// into place one at a time, so the test for an existing marker and the
// renames that follow it are one step. The lock is the folder's own flock,
// which holds between processes and between threads alike (each holder opens
// the folder anew). A folder that cannot be opened for it is committed
// without the lock and without flushing its entries.
class TFolderLock {
public:
    explicit TFolderLock(const fs::path& folder)
        : descriptor(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (descriptor)
            while (::flock(descriptor.Get(), LOCK_EX) != 0 && errno == EINTR) {
            }
    }

    // Makes the renames done so far durable.
    void Sync(const fs::path& shown) const {
        if (descriptor && ::fsync(descriptor.Get()) != 0 && errno != EINVAL) Fail("Cannot write file ", shown, errno);
    }

private:
    TFileDescriptor descriptor;  // closing it releases the lock
};

// Final files renamed into place by a commit that did not reach its marker:
// removed again, so that no part of an unfinished output stays under a final name.
class TRenamedFiles {
public:
    TRenamedFiles() = default;
    ~TRenamedFiles() {
        for (const fs::path& file : files) ::unlink(file.c_str());
    }
    TRenamedFiles(const TRenamedFiles&) = delete;
    TRenamedFiles& operator=(const TRenamedFiles&) = delete;

    void Add(const fs::path& file) { files.push_back(file); }
    void Keep() { files.clear(); }

private:
    std::vector<fs::path> files;
};

// The pid in a temporary's name, or nothing for another file.
std::optional<long> WriterOf(std::string_view name) {
    if (!name.starts_with(TemporaryPrefix)) return std::nullopt;
    name.remove_prefix(TemporaryPrefix.size());
    long pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc() || end == name.data() || end == name.data() + name.size() || *end != '-')
        return std::nullopt;
    if (pid <= 0 || pid > INT_MAX) return std::nullopt;
    return pid;
}

bool ProcessExists(long pid) {
    if (pid == ::getpid()) return true;
    // EPERM: the process exists but belongs to another user.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool Exists(const fs::path& file) {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(file, ignored));
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

TOutputFileSet::TOutputFileSet(fs::path base, std::string marker) : base(std::move(base)), marker(std::move(marker)) {
    const std::string name =
        std::string(TemporaryPrefix) + std::to_string(::getpid()) + "-" + std::to_string(nextSerial++);
    temporaryBase = this->base.parent_path() / name;
}

TOutputFileSet::~TOutputFileSet() {
    // Members renamed into place are gone under their temporary names.
    for (const TMember& member : members) ::unlink(member.Temporary.c_str());
}

fs::path TOutputFileSet::FinalName(const std::string& extension) const {
    fs::path file = base;
    file += extension;
    return file;
}

fs::path TOutputFileSet::ShownName(const TMember& member) const {
    return FinalName(member.Role == TRole::Output ? member.Extension : marker);
}

fs::path TOutputFileSet::Member(const std::string& extension, TRole role) {
    const auto known = std::find_if(members.begin(), members.end(),
                                    [&](const TMember& member) { return member.Extension == extension; });
    if (known != members.end()) return known->Temporary;
    fs::path temporary = temporaryBase;
    temporary += extension;
    // Noted before it exists, so that the owner removes whatever gets created.
    members.push_back({extension, role, temporary});
    // The name holds this process's pid and a serial it has not used before: a
    // file already there is a leftover of an earlier process with the same pid.
    TFileDescriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!file) Fail("Cannot create file ", ShownName(members.back()), errno);
    return temporary;
}

void TOutputFileSet::WriteText(const std::string& extension, std::string_view text) {
    const fs::path temporary = Member(extension);
    const fs::path shown = ShownName(members.back());
    TFileDescriptor file(::open(temporary.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (!file) Fail("Cannot create file ", shown, errno);
    if (!WriteWhole(file.Get(), text)) Fail("Cannot write file ", shown, errno);
    if (!file.Close()) Fail("Cannot write file ", shown, errno);
}

std::string TOutputFileSet::FinalNames(std::string text) const {
    for (const TMember& member : members) ReplaceAll(text, member.Temporary.string(), ShownName(member).string());
    // Files a writer derived from a member's name (shapelib's .shx from the .shp).
    ReplaceAll(text, temporaryBase.string(), base.string());
    return text;
}

fs::path TOutputFileSet::RenameIntoPlace(const TMember& member) const {
    fs::path target = FinalName(member.Extension);
    if (::rename(member.Temporary.c_str(), target.c_str()) != 0) Fail("Cannot create file ", target, errno);
    return target;
}

bool TOutputFileSet::Commit(TExisting existing) {
    const auto markerMember =
        std::find_if(members.begin(), members.end(), [&](const TMember& member) { return member.Extension == marker; });
    if (markerMember == members.end() || markerMember->Role != TRole::Output)
        throw TOrvexError("Cannot create file " + FinalName(marker).string() + ": it was never written");

    // The data first reaches the disk, so that a power loss after the renames
    // cannot leave a finished-looking output with missing contents.
    for (const TMember& member : members)
        if (member.Role == TRole::Output) SyncFile(member.Temporary, ShownName(member));

    const TFolderLock lock(base.parent_path());
    if (existing == TExisting::Keep && Exists(FinalName(marker))) return false;

    TRenamedFiles undo;
    for (const TMember& member : members)
        if (member.Role == TRole::Output && member.Extension != marker) undo.Add(RenameIntoPlace(member));
    // The other members' names are on disk before the marker's.
    lock.Sync(FinalName(marker));
    (void)RenameIntoPlace(*markerMember);
    undo.Keep();
    lock.Sync(FinalName(marker));
    return true;
}

void TOutputFileSet::RemoveLeftovers(const fs::path& folder) {
    std::error_code error;
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, error), end; !error && it != end;
         it.increment(error)) {
        const auto pid = WriterOf(it->path().filename().string());
        if (!pid || ProcessExists(*pid)) continue;
        std::error_code ignored;
        fs::remove(it->path(), ignored);
    }
}

}  // namespace Orvex
