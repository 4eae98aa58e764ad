/*
 * Runs a private Firebird server for a test. The constructor builds a temporary configuration
 * folder holding the character-set files, a generated firebird.conf on a free loopback port, and a
 * security database with one user made by running isql; it then spawns the server program and
 * polls the port until the server accepts. Spawn gives each child the test's environment with the
 * FIREBIRD variables pointed at that folder, a process group of its own, and the shared server.log
 * for both outputs. End signals the server, reaps it and sets pid to -1, so Stop, Kill and the
 * destructor may follow one another in any order.
 */
#include "TTestServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

// The process's own variable list; ServerEnvironment copies it rather than building one from
// nothing, so PATH and the other variables reach the child unchanged.
extern char** environ;

namespace Orvex::Test {

namespace fs = std::filesystem;

namespace {

// Absolute paths are needed: posix_spawn takes argv[0] as the program path and does not search
// PATH.
constexpr const char* ServerProgram = "/usr/sbin/firebird";
constexpr const char* IsqlProgram = "/usr/bin/isql-fb";
// Read only by the constructor, which copies the intl files from here into the server's own
// folder.
constexpr const char* EngineDir = "/usr/lib/x86_64-linux-gnu/firebird/3.0";

// The environment of the server's programs: the test's own, with the
// configuration and lock folders of this server instead of any other.
std::vector<std::string> ServerEnvironment(const fs::path& root) {
    std::vector<std::string> variables;
    // Every variable whose text starts with FIREBIRD is dropped before the three below are added,
    // so a setting of the caller cannot point the child at another configuration or lock folder.
    for (char** variable = environ; *variable; ++variable) {
        const std::string text = *variable;
        if (!text.starts_with("FIREBIRD")) variables.push_back(text);
    }
    // FIREBIRD names the root as the configuration folder, which is why the constructor writes
    // firebird.conf and intl there.
    variables.push_back("FIREBIRD=" + root.string());
    variables.push_back("FIREBIRD_LOCK=" + (root / "lock").string());
    variables.push_back("FIREBIRD_TMP=" + (root / "tmp").string());
    return variables;
}

// Starts program with arguments, standard input from input (or /dev/null)
// and both outputs appended to log; returns its pid.
pid_t Spawn(const std::vector<std::string>& arguments, const fs::path& root, const fs::path& input,
            const fs::path& log) {
    // argv and envp only point into arguments and variables, which stay alive until posix_spawn
    // has returned.
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const std::vector<std::string> variables = ServerEnvironment(root);
    std::vector<char*> envp;
    for (const std::string& variable : variables) envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // An empty input path means /dev/null, so the child never reads the test's own standard input.
    posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
    // O_APPEND lets isql and then the server write to the same log one after the other, so
    // ReadText returns both outputs in an error message.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // File actions run in order: descriptor 2 becomes a copy of descriptor 1 only after the log
    // has been opened as 1.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // Its own process group, so that a signal to the test's group does not reach it first.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // With the default group id of 0, the child becomes the leader of a new group whose id is its
    // own pid.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    pid_t child = -1;
    // result is an error number, not -1 with errno; the actions and attributes are destroyed
    // before any throw.
    const int result = posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (result != 0) throw std::runtime_error("Cannot start " + arguments.front());
    return child;
}

bool Accepts(unsigned port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // A failed socket counts as not accepting, so the start loop simply tries again.
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

}  // namespace

// Binding to port 0 lets the kernel pick an unused port, which getsockname then reads back. The
// socket is closed before returning, so the port is only known to be free at that moment.
unsigned FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Short-circuit order: bind and getsockname run only when socket succeeded, and any failure
    // throws.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("No free loopback port");
    ::close(fd);
    // sin_port is in network byte order; it is converted before being returned.
    return ntohs(address.sin_port);
}

TTestServer::TTestServer(const std::string& userName, const std::string& password, const std::string& wireCrypt) {
    // root is a TTempDir member, already made before the body runs, so its path can be used here.
    const fs::path& dir = root.Path();
    dataDir = dir / "data";
    // All four folders exist before anything is written into them: data is the folder
    // DatabaseAccess allows, lock and tmp are the ones ServerEnvironment names, and intl receives
    // the copies below.
    for (const char* folder : {"data", "lock", "tmp", "intl"}) fs::create_directories(dir / folder);
    // The engine looks up its character sets below its configuration folder.
    for (const char* file : {"fbintl.conf", "libfbintl.so"})
        fs::copy_file(fs::path(EngineDir) / "intl" / file, dir / "intl" / file);
    // The port is chosen before the configuration is written, since firebird.conf names it.
    port = FreeLoopbackPort();
    const fs::path security = dir / "security3.fdb";
    WriteText(dir / "firebird.conf", "RemoteServicePort = " + std::to_string(port) +
                                         "\nRemoteBindAddress = 127.0.0.1\nWireCrypt = " + wireCrypt +
                                         "\nServerMode = Super\nSecurityDatabase = " + security.string() +
                                         "\nDatabaseAccess = Restrict " + dataDir.string() +
                                         "\nAuthServer = Srp256, Srp\nUserManager = Srp\nAuthClient = Srp256, Srp\n"
                                         "UdfAccess = None\nExternalFileAccess = None\n");
    // The security database, made through the embedded engine, with the one user.
    WriteText(dir / "users.sql", "CREATE DATABASE '" + security.string() + "';\nCREATE USER " + userName +
                                     " PASSWORD '" + password + "' USING PLUGIN Srp;\nCOMMIT;\n");
    // One log for both isql and the server; every error message below carries its whole text.
    const fs::path log = dir / "server.log";
    int status = 0;
    // isql runs with the same environment as the server, so it finds this firebird.conf. The
    // constructor blocks until isql exits and requires exit status 0.
    const pid_t isql = Spawn({IsqlProgram, "-q", "-user", "SYSDBA", "-i", (dir / "users.sql").string()}, dir, {}, log);
    if (::waitpid(isql, &status, 0) != isql || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("Cannot make the test server's users: " + ReadText(log));
    // The script holds the password in plain text, so it is removed once the user exists.
    fs::remove(dir / "users.sql");

    // The server's pid is kept in the member, and End later signals and reaps it.
    pid = Spawn({ServerProgram}, dir, {}, log);
    // Up to 200 rounds of 50 ms, about ten seconds. Each round first checks whether the server has
    // already exited, so a server that stops on a bad configuration is reported at once with its
    // log, not after the full wait.
    for (int wait = 0; wait < 200 && !Accepts(port); ++wait) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            // The child has already been reaped, so it is marked as gone before the throw.
            pid = -1;
            throw std::runtime_error("The test server ended at start: " + ReadText(log));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // One last probe after the loop. If it fails too, the server is still running and must be
    // killed here, because the destructor never runs when a constructor throws.
    if (!Accepts(port)) {
        End(SIGKILL);
        throw std::runtime_error("The test server does not accept connections: " + ReadText(log));
    }
}

// After Stop or Kill, pid is -1 and this does nothing.
TTestServer::~TTestServer() { End(SIGKILL); }

void TTestServer::Stop() { End(SIGTERM); }

void TTestServer::Kill() { End(SIGKILL); }

void TTestServer::End(int signal) {
    // Covers both a server that was never started and one that has already ended, so repeated
    // calls do nothing.
    if (pid <= 0) return;
    ::kill(pid, signal);
    int status = 0;
    // The server may take its time over a SIGTERM; a few seconds, then it is killed.
    for (int wait = 0; wait < 60; ++wait) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    // Reached only after the blocking waitpid has reaped the killed server.
    pid = -1;
}

}  // namespace Orvex::Test
