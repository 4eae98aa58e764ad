#include "store/FirebirdConfig.h"

#include <firebird/Interface.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "app/TOrvexError.h"
#include "store/ServerDiscovery.h"

namespace Orvex {

namespace {

// The engine's configuration for this program. SuperClassic lets several
// processes open one database file (the default, Super, locks the file to
// the first process); only the embedded engine is offered by default, so a
// database name is a local file unless the attachment itself asks for the
// network (a server data set's, see FirebirdClient); such connections
// require wire encryption and use the largest network buffer the client
// allows (a blob travels in pieces of that size, one round trip each: 32 KiB
// pieces instead of the default 8 KiB take a quarter of the round trips);
// user-defined functions stay disabled, as in the system's configuration
// this file replaces.
constexpr std::string_view FirebirdConfiguration =
    "# Embedded access to the state databases, shared by every process of this user.\n"
    "ServerMode = SuperClassic\n"
    "Providers = Engine12\n"
    "WireCrypt = Required\n"
    "TcpRemoteBufferSize = 32767\n"
    "UdfAccess = None\n";

constexpr const char* FolderName = "orvex-firebird";

// The outcome of InitFirebirdEnvironment, kept for the client's later uses.
std::mutex EnvironmentMutex;
std::atomic<bool> EnvironmentReady{false};
std::optional<std::string> EnvironmentFailure;

std::string Octal(unsigned mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", mode & 07777);
    return text;
}

[[noreturn]] void Refuse(const std::filesystem::path& dir, const std::string& fault) {
    throw TOrvexError("The database engine's configuration folder " + dir.string() + " " + fault +
                      "; it is not used. Remove it, or set FIREBIRD to a configuration folder of your own");
}

// A folder only this user can reach, or none at all.
bool IsPrivateFolder(const std::filesystem::path& dir) {
    struct stat info {};
    return ::stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & 077) == 0;
}

// Whether a root process's engine made this file: run by root, the engine
// hands the lock files it creates to its service account "firebird" when the
// system has one (installed with the server package). In a folder that only
// root can reach, nobody else can have put such a file.
bool IsEngineFileOfRoot(const struct stat& info) {
    if (::geteuid() != 0 || !S_ISREG(info.st_mode)) return false;
    passwd account{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    return ::getpwnam_r("firebird", &account, buffer.data(), buffer.size(), &found) == 0 && found &&
           info.st_uid == found->pw_uid;
}

// Creates dir (mode 0700) when missing, then checks that it is a folder of
// this user that nobody else can reach, holding nothing of another user.
void RequirePrivateFolder(const std::filesystem::path& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        throw TOrvexError("Cannot create the folder " + dir.string() + ": " + std::strerror(errno));
    struct stat info {};
    if (::lstat(dir.c_str(), &info) != 0)
        throw TOrvexError("Cannot examine the folder " + dir.string() + ": " + std::strerror(errno));
    if (S_ISLNK(info.st_mode)) Refuse(dir, "is a symbolic link");
    if (!S_ISDIR(info.st_mode)) Refuse(dir, "is not a folder");
    if (info.st_uid != ::geteuid())
        Refuse(dir, "belongs to another user (user id " + std::to_string(info.st_uid) + ")");
    if ((info.st_mode & 077) != 0)
        Refuse(dir, "can be reached by other users (mode " + Octal(info.st_mode) + ", where 0700 is required)");
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        struct stat entryInfo {};
        if (::lstat(entry.path().c_str(), &entryInfo) != 0) continue;  // gone meanwhile
        if (entryInfo.st_uid != ::geteuid() && !IsEngineFileOfRoot(entryInfo))
            Refuse(dir, "holds " + entry.path().filename().string() + ", which belongs to another user (user id " +
                            std::to_string(entryInfo.st_uid) + ")");
    }
    if (error) throw TOrvexError("Cannot list the folder " + dir.string() + ": " + error.message());
}

// Writes firebird.conf unless it already holds this configuration. Written
// beside and renamed over, so that a process starting at the same moment
// reads either the old file or the whole new one.
void WriteConfiguration(const std::filesystem::path& dir) {
    const std::filesystem::path confPath = dir / "firebird.conf";
    {
        std::ifstream existing(confPath, std::ios::binary);
        const std::string current{std::istreambuf_iterator<char>(existing), std::istreambuf_iterator<char>()};
        if (existing && current == FirebirdConfiguration) return;
    }
    const std::filesystem::path temporary = dir / ("firebird.conf." + std::to_string(::getpid()));
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << FirebirdConfiguration;
        out.close();
        if (!out) throw TOrvexError("Cannot write file " + temporary.string());
    }
    std::error_code error;
    std::filesystem::rename(temporary, confPath, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        throw TOrvexError("Cannot write file " + confPath.string());
    }
}

// The engine loads the character sets beyond its built-in ones (WIN1252,
// ISO8859_1, ...) from <configuration root>/intl, and only accepts the module
// when its real path is that one: a symbolic link to the system's module is
// refused, so the module is copied (again whenever the system's one changes).
// Without it only the built-in character sets work; that is no failure of
// reading the state databases, so a copy that cannot be made is left out.
void CopyIntlModule(const std::filesystem::path& dir) {
    const char* systemDir =
        Firebird::fb_get_master_interface()->getConfigManager()->getDirectory(Firebird::IConfigManager::DIR_INTL);
    if (!systemDir || !*systemDir) return;
    const std::filesystem::path source = std::filesystem::path(systemDir) / "libfbintl.so";
    const std::filesystem::path target = dir / "intl" / "libfbintl.so";
    std::error_code error;
    if (!std::filesystem::is_regular_file(source, error) || std::filesystem::equivalent(source, target, error)) return;
    const auto sourceTime = std::filesystem::last_write_time(source, error);
    const auto sourceSize = error ? 0 : std::filesystem::file_size(source, error);
    if (error) return;
    std::error_code targetError;
    const bool current = std::filesystem::file_size(target, targetError) == sourceSize && !targetError &&
                         std::filesystem::last_write_time(target, targetError) == sourceTime && !targetError;
    if (current) return;
    const std::filesystem::path temporary = dir / "intl" / ("libfbintl.so." + std::to_string(::getpid()));
    if (std::filesystem::copy_file(source, temporary, std::filesystem::copy_options::overwrite_existing, error))
        std::filesystem::last_write_time(temporary, sourceTime, error);
    if (!error) std::filesystem::rename(temporary, target, error);
    if (error) std::filesystem::remove(temporary, error);
}

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool IsMainThread() { return ::gettid() == ::getpid(); }

void SetUpEnvironment() {
    if (!Environment("FIREBIRD").empty()) return;
    const std::filesystem::path dir = FirebirdConfigDirectory(FirebirdConfigPlacesOfProcess());
    PrepareFirebirdDirectory(dir);
    ::setenv("FIREBIRD", dir.c_str(), 1);
    if (Environment("FIREBIRD_LOCK").empty()) ::setenv("FIREBIRD_LOCK", (dir / "lock").c_str(), 1);
    CopyIntlModule(dir);
}

}  // namespace

TFirebirdConfigPlaces FirebirdConfigPlacesOfProcess() {
    TFirebirdConfigPlaces places{Environment("XDG_RUNTIME_DIR"), Environment("XDG_CACHE_HOME"), Environment("HOME")};
    if (places.RuntimeDir.empty()) {
        const std::string systemRuntime = "/run/user/" + std::to_string(::geteuid());
        if (IsPrivateFolder(systemRuntime)) places.RuntimeDir = systemRuntime;
    }
    if (places.Home.empty()) {
        std::vector<char> buffer(16384);
        passwd entry{};
        passwd* found = nullptr;
        if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
            places.Home = found->pw_dir;
    }
    return places;
}

std::filesystem::path FirebirdConfigDirectory(const TFirebirdConfigPlaces& places) {
    const std::filesystem::path runtime = places.RuntimeDir;
    if (runtime.is_absolute() && IsPrivateFolder(runtime)) return runtime / FolderName;
    const std::filesystem::path cacheHome = places.CacheHome;
    if (cacheHome.is_absolute()) return cacheHome / FolderName;
    const std::filesystem::path home = places.Home;
    if (home.is_absolute()) return home / ".cache" / FolderName;
    throw TOrvexError(
        "No folder for the database engine's configuration: neither XDG_RUNTIME_DIR, XDG_CACHE_HOME nor HOME "
        "names one; set FIREBIRD to a configuration folder of your own");
}

void PrepareFirebirdDirectory(const std::filesystem::path& dir) {
    if (dir.has_parent_path()) {
        std::error_code error;
        std::filesystem::create_directories(dir.parent_path(), error);
        if (error) throw TOrvexError("Cannot create the folder " + dir.parent_path().string() + ": " + error.message());
    }
    RequirePrivateFolder(dir);
    RequirePrivateFolder(dir / "lock");
    RequirePrivateFolder(dir / "intl");
    WriteConfiguration(dir);
}

void InitFirebirdEnvironment() {
    const std::lock_guard lock(EnvironmentMutex);
    if (EnvironmentReady) return;
    // Data sets on a server find their databases through this client.
    InstallServerDatabaseFinder();
    try {
        SetUpEnvironment();
    } catch (const std::exception& error) {
        EnvironmentFailure = error.what();
        throw;
    }
    EnvironmentFailure.reset();
    EnvironmentReady = true;
}

void PrepareFirebirdEnvironment() noexcept {
    try {
        InitFirebirdEnvironment();
    } catch (...) {
        // Kept by InitFirebirdEnvironment; RequireFirebirdEnvironment reports it.
    }
}

void RequireFirebirdEnvironment() {
    if (EnvironmentReady) return;
    {
        const std::lock_guard lock(EnvironmentMutex);
        if (EnvironmentFailure) throw TOrvexError(*EnvironmentFailure);
    }
    if (!IsMainThread())
        throw TOrvexError(
            "The database client was first used on a worker thread, before the program set up its environment");
    InitFirebirdEnvironment();
}

}  // namespace Orvex
