// FileSizeLimit: makes writes beyond a size fail, for tests of what a failed write leaves behind.
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <stdexcept>

// While it lives, a write that would make any regular file of this process larger than the limit
// fails with EFBIG, as a full disk makes it fail with ENOSPC. SIGXFSZ, which the kernel sends
// along, is ignored meanwhile. Pipes and terminals are not affected.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        if (::getrlimit(RLIMIT_FSIZE, &saved) != 0) {
            throw std::runtime_error("cannot read the file size limit");
        }
        savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        limit.rlim_cur = bytes;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            throw std::runtime_error("cannot set the file size limit");
        }
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, savedHandler);
    }

private:
    rlimit saved{};
    void (*savedHandler)(int) = SIG_DFL;
};
