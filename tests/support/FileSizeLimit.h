// SPDX-License-Identifier: GPL-3.0-or-later
// This process's file-size limit for a while, for tests of a full output.
#pragma once

#include "io/FileStream.h"

#ifdef _WIN32

#include <cstdint>

// No per-process file-size limit on Windows: the file streams' own test limit stands in for it,
// a write beyond it taking fewer bytes as one past a full disk does.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(int64_t bytes) { LimitFileSizeForTests(bytes); }
    ~TFileSizeLimit() { LimitFileSizeForTests(-1); }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;
};
#else
#include <csignal>
#include <cstdint>
#include <sys/resource.h>

// Lowers the limit with SIGXFSZ ignored, so that a write beyond it fails with EFBIG instead of
// ending the process; both come back on leaving. No limit when bytes is negative.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(int64_t bytes)
    {
        if (bytes < 0)
            return;
        active_ = true;
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(bytes);
        ::setrlimit(RLIMIT_FSIZE, &lowered);
        savedHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~TFileSizeLimit()
    {
        if (!active_)
            return;
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, savedHandler_);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
    bool active_ = false;
    rlimit saved_{};
    void (*savedHandler_)(int) = SIG_DFL;
};
#endif
