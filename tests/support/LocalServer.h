#pragma once

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Runs a helper server script with Debian's python (which has the server
// packages) and reads the port it prints as "PORT <n>". Killed on destruction.
class LocalServer {
public:
    explicit LocalServer(std::vector<std::string> args) {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            std::vector<char*> argv;
            std::string python = "/usr/bin/python3";
            argv.push_back(python.data());
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(python.c_str(), argv.data());
            _exit(127);
        }
        close(fds[1]);
        FILE* out = fdopen(fds[0], "r");
        char line[128];
        if (out && std::fgets(line, sizeof line, out))
            std::sscanf(line, "PORT %d", &port_);
        if (out)
            std::fclose(out);
    }
    ~LocalServer() { stop(); }
    // Kills the server at once, as a crash or a cut line would.
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    int port() const { return port_; }
    bool running() const { return port_ > 0; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

inline std::string supportScript(const char* name) {
    return std::string(VELK_TEST_DATA) + "/../support/" + name;
}
