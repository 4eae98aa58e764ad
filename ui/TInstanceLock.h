#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

namespace Orvex {

// The per-user lock that keeps a second copy of the same executable from
// running. Its name is the upper-cased file name of the executable followed
// by "_2ND_INSTANCE_LOCKOUT" (viewer.exe gives VIEWER.EXE_2ND_INSTANCE_LOCKOUT);
// it is a lock file of that name in the user's runtime directory. A lock left
// behind by a copy that was killed is taken over, as its process is gone.
// The lock is held until the object is destroyed.
class TInstanceLock {
public:
    // directory: where the lock file lives; empty means the user's runtime
    // directory ($XDG_RUNTIME_DIR).
    TInstanceLock(const QString& executablePath, const QString& directory = {});
    ~TInstanceLock();
    TInstanceLock(const TInstanceLock&) = delete;
    TInstanceLock& operator=(const TInstanceLock&) = delete;

    [[nodiscard]] static QString InstanceLockName(const QString& executablePath);

    // Takes the lock; false only when a running copy holds it. When the lock
    // file cannot be made at all, the program runs unguarded: true.
    [[nodiscard]] bool TryLock();
    [[nodiscard]] QString FilePath() const { return filePath; }

private:
    QString filePath;
    std::unique_ptr<QLockFile> lock;
};

}  // namespace Orvex
