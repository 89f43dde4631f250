#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The aiosmtpd server of smtp_sink.py, started on a free loopback port for one
// test and stopped with it. Received messages are read back as JSON objects.
class SmtpSink {
public:
    struct Options {
        std::string user; // empty: no login offered
        std::string password;
        bool tls = false;
    };

    SmtpSink(std::string folder, Options options) : folder_(std::move(folder)) {
        std::filesystem::create_directories(folder_);
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
            error_ = "pipe failed";
            return;
        }
        std::vector<std::string> args = {"/usr/bin/python3", VELK_SMTP_SINK, folder_};
        if (!options.user.empty())
            args.insert(args.end(), {"--user", options.user, "--password", options.password});
        if (options.tls)
            args.push_back("--tls");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        stdin_ = in[1];
        // Start-up (with a certificate to make) is waited for generously; a
        // server that does not come up fails the test with the reason.
        std::string line;
        pollfd p{out[0], POLLIN, 0};
        while (line.find('\n') == std::string::npos && ::poll(&p, 1, 30000) > 0) {
            char buf[64];
            ssize_t n = ::read(out[0], buf, sizeof buf);
            if (n <= 0)
                break;
            line.append(buf, static_cast<size_t>(n));
        }
        ::close(out[0]);
        if (line.rfind("PORT ", 0) == 0)
            port_ = std::stoi(line.substr(5));
        else
            error_ = "the SMTP test server (/usr/bin/python3 with aiosmtpd) did not start";
    }

    ~SmtpSink() {
        if (stdin_ >= 0)
            ::close(stdin_);
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    SmtpSink(const SmtpSink&) = delete;
    SmtpSink& operator=(const SmtpSink&) = delete;

    bool running() const { return port_ > 0; }
    const std::string& error() const { return error_; }
    int port() const { return port_; }
    std::string certFile() const { return folder_ + "/cert.pem"; }

    // Messages received so far, in order. The server writes each file before it
    // answers the data, so a message the client saw accepted is already here.
    std::vector<QJsonObject> messages() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder_))
            if (e.path().extension() == ".json")
                names.push_back(e.path().string());
        std::sort(names.begin(), names.end());
        std::vector<QJsonObject> out;
        for (const auto& name : names)
            out.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(read(name))).object());
        return out;
    }

    // Login attempts, one object per AUTH.
    std::vector<QJsonObject> logins() const {
        std::vector<QJsonObject> out;
        std::istringstream lines(read(folder_ + "/auth.jsonl"));
        std::string line;
        while (std::getline(lines, line))
            if (!line.empty())
                out.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
        return out;
    }

private:
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string folder_;
    pid_t pid_ = -1;
    int stdin_ = -1;
    int port_ = 0;
    std::string error_;
};

// A loopback port nobody listens on: bound without listening, then released.
inline int unusedLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}
