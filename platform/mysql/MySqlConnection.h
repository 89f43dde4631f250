#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velk {

struct MySqlParams {
    std::string host;
    std::string database;
    std::string user;
    std::string password;
    int port = 3306;
    // An unreachable host must not freeze the one-thread program for minutes:
    // reaching the server and each read or write of an answer are limited.
    unsigned connectTimeoutSeconds = 5;
    unsigned readTimeoutSeconds = 15;
    unsigned writeTimeoutSeconds = 15;
    // Character set of the connection; texts come back in it.
    std::string charset = "utf8mb4";
    // Extra certificate authority to trust for TLS (a company's own CA); empty = system ones.
    std::string caFile;
    // A server that offers no TLS is refused instead of spoken to in clear.
    bool requireTls = false;
};

// A result read whole: every row, every value at its full length (blobs too).
struct MySqlResult {
    std::vector<std::string> columns;
    std::vector<std::vector<std::optional<std::string>>> rows; // nullopt = NULL

    // Index of a column by name (without regard to case), -1 when there is none.
    int column(const std::string& name) const;
};

// One connection to a MySQL or MariaDB server. TLS is used whenever the server
// offers it, and then only with a certificate that verifies for the host; a
// server that offers no TLS is spoken to in clear, as it expects, unless TLS is required.
class MySqlConnection {
public:
    MySqlConnection();
    ~MySqlConnection();
    MySqlConnection(const MySqlConnection&) = delete;
    MySqlConnection& operator=(const MySqlConnection&) = delete;

    // Closes an open connection first; false with lastError() on failure.
    bool Connect(const MySqlParams& params);
    void Disconnect();
    bool Connected() const { return handle_ != nullptr; }
    bool usesTls() const;

    // A statement without a result.
    bool Execute(const std::string& sql);
    std::optional<MySqlResult> Query(const std::string& sql);
    // A text as a quoted SQL string literal of the connection's character set.
    std::string Quote(const std::string& text) const;

    const std::string& lastError() const { return lastError_; }
    unsigned lastErrorCode() const { return lastErrorCode_; }
    // Why the last connect was refused for its TLS, if it was.
    enum class TlsRefusal {
        None,
        NotOffered,  // TLS required, the server offers none: the login was not sent
        Certificate, // the server's certificate is not trusted
    };
    TlsRefusal tlsRefusal() const { return tlsRefusal_; }

private:
    struct Handle;
    bool fail(const std::string& what);

    Handle* handle_ = nullptr;
    std::string lastError_;
    unsigned lastErrorCode_ = 0;
    TlsRefusal tlsRefusal_ = TlsRefusal::None;
};

} // namespace velk
