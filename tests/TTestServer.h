#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "TTestSupport.h"

namespace Orvex::Test {

// A Firebird server of the test's own: the system's server program run
// directly (never a system service) as the test's user, with a private
// configuration folder (a free loopback port, wire encryption as given, the
// Super mode), a security database of its own holding one user, and a lock
// folder of its own. It serves only databases in DataDir(). Stopped and
// removed with the object.
class TTestServer {
public:
    // Starts the server and waits until it accepts connections; throws
    // std::runtime_error with the server's log when it does not.
    TTestServer(const std::string& userName, const std::string& password, const std::string& wireCrypt = "Required");
    ~TTestServer();
    TTestServer(const TTestServer&) = delete;
    TTestServer& operator=(const TTestServer&) = delete;

    [[nodiscard]] unsigned Port() const { return port; }
    [[nodiscard]] const std::filesystem::path& DataDir() const { return dataDir; }
    [[nodiscard]] bool Running() const { return pid > 0; }
    // Ends the server as an operator would (SIGTERM), or as a crash or a cut
    // cable would (SIGKILL: connections break without a goodbye).
    void Stop();
    void Kill();

private:
    void End(int signal);

    TTempDir root;
    std::filesystem::path dataDir;
    unsigned port = 0;
    pid_t pid = -1;
};

// A TCP port of the loopback interface that nothing listens on at the moment.
[[nodiscard]] unsigned FreeLoopbackPort();

}  // namespace Orvex::Test
