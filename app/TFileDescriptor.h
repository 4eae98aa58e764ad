#pragma once

#include <unistd.h>

namespace Orvex {

// Owns a POSIX file descriptor: closed when the owner goes, or earlier by
// Close, which reports the outcome (a failed close can mean lost data).
class TFileDescriptor {
public:
    explicit TFileDescriptor(int fd) : fd(fd) {}
    ~TFileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;

    [[nodiscard]] int Get() const { return fd; }
    explicit operator bool() const { return fd >= 0; }
    [[nodiscard]] bool Close() {
        const int result = ::close(fd);
        fd = -1;
        return result == 0;
    }

private:
    int fd = -1;
};

}  // namespace Orvex
