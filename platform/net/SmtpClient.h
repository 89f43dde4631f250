#pragma once

#include "MailMessage.h"

#include <string>

namespace velk {

// Where and as whom the mail client sends.
struct SmtpServer {
    std::string host;
    int port = 587;
    std::string user; // empty: no login
    std::string password;
    // Limit for reaching the server (TCP connect), as the alert settings ask.
    int connectTimeoutMs = 1000;
    // Limit for the whole conversation once connected, so a server that stops
    // answering cannot hold the program's only thread for long.
    int operationTimeoutMs = 20000;
    // Extra trusted certificate file for the server's TLS certificate; empty
    // uses the system's trusted authorities.
    std::string caFile;
    // A login goes only over TLS (STARTTLS); true lets it go in clear to a server without
    // TLS, for a closed network whose administrator asks for it.
    bool allowPlainLogin = false;
    // SMTP / TLS = require: nothing is sent without STARTTLS and a trusted certificate, a
    // login or not, and allowPlainLogin does not apply.
    bool requireTls = false;
};

// Sends one message per call over SMTP: connect, STARTTLS whenever the server
// offers it (the certificate is checked; a server that does not offer it gets no
// login unless allowPlainLogin), log in, send, disconnect. Nothing is kept open
// between calls.
class SmtpClient {
public:
    SmtpClient();

    // False when any step fails; lastError() then says why.
    bool send(const SmtpServer& server, const MailMessage& message);
    const std::string& lastError() const { return lastError_; }

private:
    std::string lastError_;
};

} // namespace velk
