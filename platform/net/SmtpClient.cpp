/*
 * Sends one message through libcurl's SMTP support. send checks the server and the addresses,
 * builds the URL from separate parts, composes the text with a fresh Date and Message-ID, and
 * streams it to curl through readUpload. openConnected makes the TCP connection within
 * connectTimeoutMs and hands curl a socket that is already connected, so curl's own limits cover
 * only the conversation that follows. On failure, curl's message is combined with the server's
 * refusal reply and the socket error in lastError_. Each call has its own curl handle and lists,
 * freed on every return by the unique_ptr deleters.
 */
#include "SmtpClient.h"

#include "CurlGlobal.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <curl/curl.h>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace velk {

namespace {

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// Read cursor over the composed text; text points at a local string of send that outlives the
// transfer.
struct Upload {
    const std::string* text;
    size_t pos = 0;
};

size_t readUpload(char* buffer, size_t size, size_t count, void* user) {
    auto* up = static_cast<Upload*>(user);
    // Copies at most what curl asks for; a return of 0 at the end of the text tells curl the
    // upload is complete.
    size_t n = std::min(size * count, up->text->size() - up->pos);
    std::memcpy(buffer, up->text->data() + up->pos, n);
    up->pos += n;
    return n;
}

// Carries the connect limit into openConnected and brings back the socket error text, which send
// appends on CURLE_COULDNT_CONNECT.
struct Connect {
    int timeoutMs;
    std::string error;
};

// curl's own connect time-out would also cover the greeting, STARTTLS and the
// login; the connect limit is meant for reaching the server, so the socket is
// connected here within that limit and handed to curl already connected.
curl_socket_t openConnected(void* user, curlsocktype purpose, curl_sockaddr* address) {
    auto* ctx = static_cast<Connect*>(user);
    // Only the main connection is opened here; curl is refused a socket for any other purpose.
    if (purpose != CURLSOCKTYPE_IPCXN)
        return CURL_SOCKET_BAD;
    int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (fd < 0) {
        ctx->error = std::strerror(errno);
        return CURL_SOCKET_BAD;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    if (::connect(fd, &address->addr, address->addrlen) != 0) {
        int err = errno;
        if (err == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int n;
            do {
                n = ::poll(&p, 1, ctx->timeoutMs);
            } while (n < 0 && errno == EINTR);
            // Once the socket is writable, SO_ERROR holds the connect result (0 on success); a
            // poll that returns 0 means the limit passed.
            socklen_t len = sizeof err;
            if (n == 0)
                err = ETIMEDOUT;
            else if (n < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
                err = errno;
        }
        if (err != 0) {
            ctx->error = std::strerror(err);
            ::close(fd);
            return CURL_SOCKET_BAD;
        }
    }
    return fd;
}

// Tells curl to skip its own connect, since openConnected already made it.
int alreadyConnected(void*, curl_socket_t, curlsocktype) {
    return CURL_SOCKOPT_ALREADY_CONNECTED;
}

// The name this computer gives in EHLO; curl's default otherwise.
std::string heloName() {
    char name[256] = {};
    // Reading one byte less than the buffer keeps a terminating zero even when the name is cut;
    // any character other than letters, digits, '-' and '.' yields an empty name.
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    std::string out = name;
    for (char c : out)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.'))
            return {};
    return out;
}

std::string newMessageId(const std::string& sender) {
    std::random_device rd;
    std::uniform_int_distribution<unsigned long long> dist;
    char buf[40];
    // Two random 64-bit values give 32 hex digits, which fit the 40-byte buffer with its zero.
    std::snprintf(buf, sizeof buf, "%016llx%016llx", dist(rd), dist(rd));
    size_t at = sender.rfind('@');
    // The domain is the text after the sender's last '@'; a sender without one, empty included,
    // gets the fixed fallback domain.
    std::string domain = at == std::string::npos ? "velkora.invalid" : sender.substr(at + 1);
    return "<" + std::string(buf) + "@" + domain + ">";
}

// "smtp://host:port/helo-name". Setting the parts one by one lets curl refuse
// a host that is not a host name, instead of a typed text changing the URL.
std::string smtpUrl(const SmtpServer& server) {
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    std::string host = server.host;
    // A bare IPv6 address needs its brackets in a URL.
    if (host.find(':') != std::string::npos && host.front() != '[')
        host = "[" + host + "]";
    // An empty heloName leaves the path as "/", and curl then uses its default EHLO name.
    std::string path = "/" + heloName();
    char* text = nullptr;
    if (!url || curl_url_set(url.get(), CURLUPART_SCHEME, "smtp", 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_HOST, host.c_str(), 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_PORT, std::to_string(server.port).c_str(), 0) !=
            CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_PATH, path.c_str(), 0) != CURLUE_OK ||
        curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK)
        return {};
    std::string out = text;
    // The URL string was allocated by curl, so curl frees it.
    curl_free(text);
    return out;
}

} // namespace

SmtpClient::SmtpClient() {
    ensureCurlGlobalInit();
}

bool SmtpClient::send(const SmtpServer& server, const MailMessage& message) {
    lastError_.clear();
    if (server.host.empty()) {
        lastError_ = "no mail server";
        return false;
    }
    if (message.recipients.empty()) {
        lastError_ = "no recipients";
        return false;
    }
    for (const auto& address : message.recipients) {
        if (!isUsableAddress(address)) {
            lastError_ = "invalid recipient address '" + address + "'";
            return false;
        }
    }
    // An empty sender is allowed and goes out as MAIL FROM:<>.
    if (!message.senderAddress.empty() && !isUsableAddress(message.senderAddress)) {
        lastError_ = "invalid sender address '" + message.senderAddress + "'";
        return false;
    }

    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) {
        lastError_ = "cannot start the mail client";
        return false;
    }
    CURL* h = easy.get();
    std::string url = smtpUrl(server);
    if (url.empty()) {
        lastError_ = "invalid mail server '" + server.host + "'";
        return false;
    }
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());

    std::unique_ptr<curl_slist, SlistDeleter> rcpt;
    for (const auto& address : message.recipients)
        rcpt.reset(curl_slist_append(rcpt.release(), ("<" + address + ">").c_str()));

    std::string text = composeMessage(message, mailDateNow(), newMessageId(message.senderAddress));
    Upload upload{&text};
    Connect connect{server.connectTimeoutMs, {}};
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::string refusal;
    keepServerRefusal(h, &refusal);

    // Only SMTP is allowed, so the URL cannot lead curl to another protocol.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, openConnected);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &connect);
    curl_easy_setopt(h, CURLOPT_SOCKOPTFUNCTION, alreadyConnected);
    // The connect limit gets the operation time-out because curl counts the greeting, STARTTLS and
    // the login toward it, while the TCP connect was already bounded in openConnected.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(server.operationTimeoutMs));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(server.operationTimeoutMs));
    // TLS whenever the server offers it, before the login; the peer is verified. A password
    // never crosses the network in clear unless the administrator allowed it.
    bool tlsRequired = server.requireTls || (!server.user.empty() && !server.allowPlainLogin);
    curl_easy_setopt(h, CURLOPT_USE_SSL,
                     static_cast<long>(tlsRequired ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    if (!server.caFile.empty())
        curl_easy_setopt(h, CURLOPT_CAINFO, server.caFile.c_str());
    // Without a user, no credentials are set and no login is attempted.
    if (!server.user.empty()) {
        curl_easy_setopt(h, CURLOPT_USERNAME, server.user.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, server.password.c_str());
    }
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, ("<" + message.senderAddress + ">").c_str());
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, rcpt.get());
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, readUpload);
    curl_easy_setopt(h, CURLOPT_READDATA, &upload);
    // The size is known in advance because the whole message was composed before the transfer.
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(text.size()));

    CURLcode rc = curl_easy_perform(h);
    if (rc == CURLE_OK)
        return true;
    // curl's detailed error text is preferred over the generic text for the code.
    lastError_ = errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc);
    if (!refusal.empty())
        lastError_ += " (server: " + refusal + ")";
    // requireTls is tested first because tlsRequired is also true whenever it is set.
    if (rc == CURLE_USE_SSL_FAILED && server.requireTls)
        lastError_ = "the server offers no STARTTLS, so nothing is sent (" + lastError_ +
                     "; SMTP/TLS=require)";
    else if (rc == CURLE_USE_SSL_FAILED && tlsRequired)
        lastError_ = "the server offers no STARTTLS, so the password is not sent (" + lastError_ +
                     "; SMTP/ALLOW_PLAIN_LOGIN=1 allows a login in clear)";
    // A certificate failure is reported by host name, with the earlier text kept in parentheses.
    if (rc == CURLE_PEER_FAILED_VERIFICATION)
        lastError_ = "the certificate of " + server.host + " is not trusted (" + lastError_ + ")";
    if (rc == CURLE_COULDNT_CONNECT && !connect.error.empty())
        lastError_ += " (" + connect.error + ")";
    return false;
}

} // namespace velk
