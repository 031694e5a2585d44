#pragma once

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs work in a child process where no file can grow past limit bytes, as on a full disk: the write that
// would pass it fails (SIGXFSZ is ignored, so write() returns an error instead of ending the process). Gives
// the child's exit status: work's result, or -1 when the child did not end normally.
inline int exitStatusWithFileSizeLimit(rlim_t limit, const std::function<int()> &work) {
    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit rl{};
        ::getrlimit(RLIMIT_FSIZE, &rl);
        rl.rlim_cur = limit;
        if (::setrlimit(RLIMIT_FSIZE, &rl) != 0)
            ::_exit(100);
        ::_exit(work());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}
