#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "TTestSupport.h"
#include "app/TConfigHome.h"
#include "app/TFileSizeLimit.h"
#include "app/TOrvexError.h"
#include "store/DatabaseLogin.h"

namespace Orvex {
namespace {

using Orvex::Test::ReadText;
using Orvex::Test::WriteText;

namespace fs = std::filesystem;
using Test::TConfigHome;
using Test::TFileSizeLimit;
using Test::TTempDir;

const std::string LoginFile =
    "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Brellon\\TIGERLines\\Database]\n"
    "\"UserName\"=\"ORVEXLOGIN\"\n\"Password\"=\"login-test-pw\"\n";

std::vector<std::string> FilesIn(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
    return names;
}

std::string LoginText(const TDatabaseLogin& login) { return login.UserName + "/" + login.Password; }

// Runs body in a child process as an ordinary user and returns what it
// returned, or "error: " and the text of what it threw. Root reads and writes
// whatever the permissions say, so a root test process becomes nobody there.
std::string RunAsOrdinaryUser(const std::function<std::string()>& body) {
    const passwd* nobody = ::getpwnam("nobody");  // looked up before the fork
    const uid_t uid = nobody ? nobody->pw_uid : 65534;
    const gid_t gid = nobody ? nobody->pw_gid : 65534;
    int channel[2];
    if (::pipe(channel) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child < 0) return "fork failed";
    if (child == 0) {
        ::close(channel[0]);
        std::string result;
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
            result = "cannot become nobody";
        if (result.empty()) {
            try {
                result = body();
            } catch (const std::exception& error) {
                result = std::string("error: ") + error.what();
            }
        }
        (void)!::write(channel[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string result;
    char buffer[512];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        result.append(buffer, static_cast<std::size_t>(n));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return result;
}

// A user's settings root and the directory of the program with its shipped Database.reg.
class DatabaseLoginTest : public ::testing::Test {
protected:
    [[nodiscard]] fs::path KeyFile() const { return home.Path() / "Software/Brellon/TIGERLines/Database.reg"; }

    TConfigHome home;
    TTempDir program;
};

TEST_F(DatabaseLoginTest, ReadsALoginItMayNotWrite) {
    struct TCase {
        const char* Name;
        fs::perms File;
        fs::perms Folder;
    };
    const auto mode = [](unsigned bits) { return static_cast<fs::perms>(bits); };
    const TCase cases[] = {
        {"file and folder writable", mode(0666), mode(0777)},
        {"file read-only", mode(0444), mode(0777)},
        {"folder read-only", mode(0666), mode(0555)},
        {"both read-only", mode(0444), mode(0555)},
    };
    const fs::perms open = mode(0755);
    for (const auto& c : cases) {
        fs::create_directories(KeyFile().parent_path());
        WriteText(KeyFile(), LoginFile);
        // The way down stays open to everyone; only the key's file and folder vary.
        for (fs::path dir = KeyFile().parent_path(); dir != home.Path().parent_path(); dir = dir.parent_path())
            fs::permissions(dir, open);
        fs::permissions(KeyFile(), c.File);
        fs::permissions(KeyFile().parent_path(), c.Folder);

        EXPECT_EQ(RunAsOrdinaryUser([&] { return LoginText(LoadDatabaseLogin(program.Path())); }),
                  "ORVEXLOGIN/login-test-pw")
            << c.Name;
        EXPECT_EQ(ReadText(KeyFile()), LoginFile) << c.Name;

        fs::permissions(KeyFile().parent_path(), open);
        fs::remove(KeyFile());
    }
}

// Sets the process's file creation mask for the object's lifetime.
class TUmask {
public:
    explicit TUmask(mode_t mask) : previous(::umask(mask)) {}
    ~TUmask() { ::umask(previous); }
    TUmask(const TUmask&) = delete;
    TUmask& operator=(const TUmask&) = delete;

private:
    mode_t previous;
};

TEST_F(DatabaseLoginTest, FirstRunCopyIsPrivateFromTheStart) {
    // No mask to help: whatever the copy's mode is, the code chose it.
    const TUmask noMask(0);
    const fs::path shipped = program.Path() / "Database.reg";
    WriteText(shipped, LoginFile);
    fs::permissions(shipped, static_cast<fs::perms>(0644));

    EXPECT_EQ(LoginText(LoadDatabaseLogin(program.Path())), "ORVEXLOGIN/login-test-pw");
    EXPECT_EQ(fs::status(KeyFile()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ReadText(KeyFile()), LoginFile);
    EXPECT_EQ(FilesIn(KeyFile().parent_path()), std::vector<std::string>{"Database.reg"});

    // A copy cut short (here by a full disk) must not stay behind, neither
    // readable by others nor half-written: the next start copies again.
    fs::remove(KeyFile());
    WriteText(shipped, LoginFile + std::string(8192, ';') + "\n");
    {
        const TFileSizeLimit limit(4096);
        EXPECT_THROW((void)LoadDatabaseLogin(program.Path()), TOrvexError);
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(KeyFile())));
    EXPECT_TRUE(FilesIn(KeyFile().parent_path()).empty());

    EXPECT_EQ(LoginText(LoadDatabaseLogin(program.Path())), "ORVEXLOGIN/login-test-pw");
    EXPECT_EQ(fs::status(KeyFile()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace Orvex
