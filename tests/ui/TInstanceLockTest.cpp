#include <gtest/gtest.h>
#include <signal.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>

#include "TTestSupport.h"
#include "ui/TInstanceLock.h"

namespace Orvex {
namespace {

namespace fs = std::filesystem;

TEST(TInstanceLockTest, NameIsTheUpperCasedFileNameWithTheLockoutSuffix) {
    EXPECT_EQ(TInstanceLock::InstanceLockName("viewer.exe"), "VIEWER.EXE_2ND_INSTANCE_LOCKOUT");
    EXPECT_EQ(TInstanceLock::InstanceLockName("/opt/orvex/bin/orvex"), "ORVEX_2ND_INSTANCE_LOCKOUT");
}

TEST(TInstanceLockTest, OneHolderPerExecutableName) {
    Orvex::Test::TTempDir dir;
    const QString where = QString::fromStdString(dir.Path().string());
    TInstanceLock first("/usr/bin/orvex", where);
    TInstanceLock second("/other/place/orvex", where);
    TInstanceLock renamed("/usr/bin/orvex-copy", where);
    EXPECT_TRUE(first.TryLock());
    EXPECT_FALSE(second.TryLock());
    EXPECT_TRUE(renamed.TryLock());
}

// Copies of the viewer started as separate processes, with their own
// runtime directory (where the lock lives), settings and program directory.
class TViewerProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::permissions(runtime.Path(), fs::perms::owner_all, fs::perm_options::replace);
        fs::copy_file(ORVEX_VIEWER_PATH, program.Path() / "orvex");
        fs::copy_file(ORVEX_VIEWER_PATH, program.Path() / "orvex-other");
    }

    std::unique_ptr<QProcess> Start(const char* name) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.Path().string()));
        environment.insert("XDG_CONFIG_HOME", QString::fromStdString(config.Path().string()));
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(QString::fromStdString((program.Path() / name).string()), {});
        EXPECT_TRUE(process->waitForStarted(10000));
        return process;
    }

    // Still running after a while: it got past the lock (the empty program
    // directory keeps it at its "No Database found" message).
    static bool KeepsRunning(QProcess& process) { return !process.waitForFinished(2500); }

    static void Kill(QProcess& process) {
        ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
        process.waitForFinished(10000);
    }

    Orvex::Test::TTempDir runtime, config, program;
};

TEST_F(TViewerProcessTest, SecondCopyEndsSilentlyAndAKilledCopyDoesNotBlockTheNext) {
    auto first = Start("orvex");
    ASSERT_TRUE(KeepsRunning(*first));

    auto second = Start("orvex");
    ASSERT_TRUE(second->waitForFinished(15000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(second->readAll().isEmpty());

    // The lock comes from the file name: a copy under another name runs.
    auto other = Start("orvex-other");
    EXPECT_TRUE(KeepsRunning(*other));
    Kill(*other);

    // A copy killed without closing leaves its lock file; it is stale, not binding.
    Kill(*first);
    auto next = Start("orvex");
    EXPECT_TRUE(KeepsRunning(*next));
    Kill(*next);
}

}  // namespace
}  // namespace Orvex
