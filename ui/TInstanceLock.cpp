#include "ui/TInstanceLock.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace Orvex {

TInstanceLock::TInstanceLock(const QString& executablePath, const QString& directory) {
    QString dir = directory;
    if (dir.isEmpty()) dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath();
    filePath = QDir(dir).filePath(InstanceLockName(executablePath));
    lock = std::make_unique<QLockFile>(filePath);
    // Never take a lock over because of its age: only a lock whose process is gone is stale.
    lock->setStaleLockTime(0);
}

TInstanceLock::~TInstanceLock() = default;

QString TInstanceLock::InstanceLockName(const QString& executablePath) {
    return (QFileInfo(executablePath).fileName() + "_2nd_instance_lockout").toUpper();
}

bool TInstanceLock::TryLock() {
    if (lock->tryLock(0)) return true;
    // Only a running copy refuses the start; a lock that cannot be made at
    // all (no runtime directory, no rights) must not keep the program from running.
    return lock->error() != QLockFile::LockFailedError;
}

}  // namespace Orvex
