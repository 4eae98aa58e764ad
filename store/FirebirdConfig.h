#pragma once

#include <filesystem>
#include <string>

// The embedded engine's private configuration: where it lives, what it holds,
// and how the process is pointed at it. The client library reads FIREBIRD and
// FIREBIRD_LOCK once, at its first use; they are set with setenv, which is
// only safe while the process has one thread. Every program therefore calls
// InitFirebirdEnvironment at the start of main, before any thread starts.
namespace Orvex {

// The places the configuration folder may go, as the environment gives them
// (empty when unset). Tests pass their own.
struct TFirebirdConfigPlaces {
    std::string RuntimeDir;  // XDG_RUNTIME_DIR
    std::string CacheHome;   // XDG_CACHE_HOME
    std::string Home;        // HOME
};

// The places of this process: the environment's values; without
// XDG_RUNTIME_DIR, the system's runtime folder of this user (/run/user/<uid>)
// when there is one; without HOME, the user's home from the user database.
[[nodiscard]] TFirebirdConfigPlaces FirebirdConfigPlacesOfProcess();

// The configuration folder: "orvex-firebird" in the user's runtime folder
// when that is an absolute path to a folder of this user without access for
// others; otherwise in the user's cache folder (CacheHome when absolute, else
// Home/.cache). Throws TOrvexError when neither can be named.
[[nodiscard]] std::filesystem::path FirebirdConfigDirectory(const TFirebirdConfigPlaces& places);

// Makes dir the engine's private configuration folder and writes into it the
// configuration this program runs with: ServerMode = SuperClassic, so that
// several processes of this program can read one database file at the same
// time (they share the lock area dir/lock); Providers = Engine12, so that a
// database name is opened as a local file by the embedded engine unless the
// attachment itself asks for the network (TFbAttachment::AttachRemote); and
// WireCrypt = Required for such connections.
// A missing dir is created (mode 0700, its parent folders as needed). An
// existing dir, or its lock/ or intl/ folder, is refused with a TOrvexError
// naming it and the fault when it is a symbolic link, not a folder, owned by
// another user, or open to the group or to others, and so is any entry in
// them owned by another user: such a folder is never repaired and trusted,
// as someone else could have prepared it.
void PrepareFirebirdDirectory(const std::filesystem::path& dir);

// Points the client library at this program's configuration, once per
// process, from the start of main (single-threaded). When the environment
// already names a configuration (FIREBIRD), it is respected and nothing is
// changed. Otherwise FirebirdConfigDirectory(FirebirdConfigPlacesOfProcess())
// is prepared, FIREBIRD is set to it and, unless already set, FIREBIRD_LOCK to
// its lock/ folder; the engine's character set module is copied into intl/
// there (the engine looks it up below its configuration folder and refuses it
// through a symbolic link). Also installs the finder of state databases on a
// server (store/ServerDiscovery.h). Throws TOrvexError on failure; the failure is
// kept, and every later use of the client reports it again.
void InitFirebirdEnvironment();

// For the start of main, before any thread starts: InitFirebirdEnvironment,
// with a failure kept (and reported by the client's first use) instead of
// thrown, as a program may have work to do that needs no database.
void PrepareFirebirdEnvironment() noexcept;

// For the client's first use: returns when the environment has been set up;
// rethrows the failure of InitFirebirdEnvironment when it failed. A program
// that never called it gets it called here when this is the main thread (a
// fallback for single-threaded programs); on any other thread, where setenv
// could race with the other threads, TOrvexError is thrown instead.
void RequireFirebirdEnvironment();

}  // namespace Orvex
