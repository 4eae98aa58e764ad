#pragma once

#include <sys/resource.h>

#include <csignal>
#include <stdexcept>

namespace Orvex::Test {

// Caps the size of any file this process writes (RLIMIT_FSIZE) while the
// object lives: a write past the cap fails with EFBIG, even for root. This
// stands for a full disk. SIGXFSZ is ignored meanwhile so the write fails
// instead of the process being killed.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t bytes) {
        if (::getrlimit(RLIMIT_FSIZE, &previous) != 0) throw std::runtime_error("getrlimit failed");
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = previous;
        limit.rlim_cur = bytes;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("setrlimit failed");
    }
    ~TFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
    rlimit previous{};
    void (*previousHandler)(int) = SIG_DFL;
};

}  // namespace Orvex::Test
