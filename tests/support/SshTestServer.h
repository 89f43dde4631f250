#pragma once

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// A private OpenSSH server on loopback for the SFTP tests: its own sshd_config, host key, free
// port and AuthorizedKeysFile, all in the test's folder. It runs in a mount namespace of its own
// where the test's passwd and shadow files stand in for the machine's, so the account "bk" with
// its password exists for it alone; the machine's sshd, users and files are never touched. It
// needs root (mount namespaces and sshd's privilege separation); skipReason() says why not.
class SshTestServer {
public:
    static constexpr const char* kUser = "bk";

    // folder: where the server keeps its files; home: the account's login folder.
    SshTestServer(std::string folder, std::string home, std::string password)
        : folder_(std::move(folder)), home_(std::move(home)), password_(std::move(password)) {
        if (geteuid() != 0) {
            skip_ = "the private sshd needs root (a mount namespace of its own)";
            return;
        }
        if (access("/usr/sbin/sshd", X_OK) != 0) {
            error_ = "/usr/sbin/sshd is missing (Debian package openssh-server)";
            return;
        }
        hostKey_ = folder_ + "/host_ed25519";
        if (!makeKey(hostKey_, "host") || !writeAccount() || !writeConfig()) {
            if (error_.empty())
                error_ = "the server's files could not be made";
            return;
        }
    }
    ~SshTestServer() { stop(); }
    SshTestServer(const SshTestServer&) = delete;
    SshTestServer& operator=(const SshTestServer&) = delete;

    const std::string& skipReason() const { return skip_; }
    const std::string& error() const { return error_; }

    // Starts sshd and waits until it accepts connections; false with error().
    bool start() {
        if (!skip_.empty() || !error_.empty())
            return false;
        stop();
        port_ = freePort();
        if (port_ <= 0 || !writeConfig())
            return false;
        pid_ = fork();
        if (pid_ == 0)
            runInOwnNamespace();
        for (int i = 0; i < 200; ++i) {
            if (accepts())
                return true;
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                error_ = "sshd ended at start: " + log();
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        error_ = "sshd does not listen: " + log();
        return false;
    }
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    // A new host key, as a reinstalled or impostor server would show; start() again to use it.
    bool changeHostKey() {
        std::filesystem::remove(hostKey_);
        std::filesystem::remove(hostKey_ + ".pub");
        return makeKey(hostKey_, "host");
    }
    // The host key's fingerprint as `ssh-keygen -lf` prints it, the whole line.
    std::string fingerprintLine() const { return output("ssh-keygen -lf '" + hostKey_ + ".pub'"); }

    // Makes a client key pair at path (no passphrase unless given); false on failure.
    static bool makeKey(const std::string& path, const std::string& comment,
                        const std::string& passphrase = "") {
        std::string cmd = "ssh-keygen -q -t ed25519 -N '" + passphrase + "' -C '" + comment +
                          "' -f '" + path + "' </dev/null >/dev/null 2>&1";
        return std::system(cmd.c_str()) == 0;
    }
    // Lets the key pair at path log in.
    bool authorize(const std::string& keyPath) {
        std::ifstream in(keyPath + ".pub");
        std::ofstream out(folder_ + "/authorized_keys", std::ios::app);
        out << in.rdbuf();
        return static_cast<bool>(out);
    }

    int port() const { return port_; }
    std::string log() const {
        std::ifstream in(folder_ + "/sshd.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    static std::string output(const std::string& cmd) {
        std::string out;
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char buf[512];
            while (std::fgets(buf, sizeof buf, p))
                out += buf;
            pclose(p);
        }
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        return out;
    }

    // The machine's passwd with the test account (uid 0: the only one sshd can serve here
    // without touching the machine's users) and a shadow holding its password alone.
    bool writeAccount() {
        std::string hash = output("openssl passwd -6 '" + password_ + "'");
        if (hash.empty())
            return false;
        std::ifstream in("/etc/passwd");
        std::ofstream out(folder_ + "/passwd");
        out << in.rdbuf();
        out << kUser << ":x:0:0:test:" << home_ << ":/bin/sh\n";
        std::ofstream shadow(folder_ + "/shadow");
        shadow << kUser << ":" << hash << ":19000:0:99999:7:::\n";
        chmod((folder_ + "/shadow").c_str(), 0600);
        return static_cast<bool>(out) && static_cast<bool>(shadow);
    }

    bool writeConfig() {
        std::ofstream out(folder_ + "/sshd_config");
        out << "Port " << port_ << "\n"
            << "ListenAddress 127.0.0.1\n"
            << "HostKey " << hostKey_ << "\n"
            << "PidFile none\n"
            << "AuthorizedKeysFile " << folder_ << "/authorized_keys\n"
            << "PermitRootLogin yes\n"
            << "PasswordAuthentication yes\n"
            << "KbdInteractiveAuthentication no\n"
            << "UsePAM no\n"
            << "StrictModes no\n"
            << "LogLevel VERBOSE\n"
            << "Subsystem sftp internal-sftp\n";
        return static_cast<bool>(out);
    }

    [[noreturn]] void runInOwnNamespace() {
        int log = open((folder_ + "/sshd.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (log >= 0) {
            dup2(log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
        }
        if (unshare(CLONE_NEWNS) != 0)
            die("unshare");
        // Nothing mounted below leaks back to the machine.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            die("private mounts");
        // sshd's privilege separation wants /run/sshd: a private /run gives it one.
        if (mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0)
            die("private /run");
        mkdir("/run/sshd", 0755);
        if (mount((folder_ + "/passwd").c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0 ||
            mount((folder_ + "/shadow").c_str(), "/etc/shadow", nullptr, MS_BIND, nullptr) != 0)
            die("private accounts");
        std::string config = folder_ + "/sshd_config";
        execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-e", "-f", config.c_str(),
              static_cast<char*>(nullptr));
        die("exec sshd");
    }

    [[noreturn]] static void die(const char* what) {
        std::fprintf(stderr, "%s: %s\n", what, std::strerror(errno));
        _exit(127);
    }

    static int freePort() {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        int port = -1;
        if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
        close(s);
        return port;
    }

    bool accepts() const {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(s);
        return ok;
    }

    std::string folder_, home_, password_;
    std::string hostKey_;
    std::string skip_, error_;
    int port_ = 0;
    pid_t pid_ = -1;
};
