#pragma once

#include <functional>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs work in a child process as the unprivileged account "nobody" (65534), as the program
// would run for another user; returns the child's exit status (work's result), or -1 when the
// child could not become that user or did not end normally. Only root can switch accounts:
// a test that uses this skips itself when geteuid() is not 0.
inline int asOtherUser(const std::function<int()>& work) {
    pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            _exit(255);
        _exit(work());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 255)
        return -1;
    return WEXITSTATUS(status);
}
