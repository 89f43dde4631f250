/*
 * Drives SmtpClient::send against a sink process started per test with chosen login and TLS
 * options, and against loopback sockets that never answer. The fixture's server() points an
 * SmtpServer at the sink with plain login allowed, and message() builds a minimal one-recipient
 * message. Successful sends are checked through what the sink parsed: headers, body, envelope,
 * login and TLS state. Failed sends are checked through the false return, lastError, and the
 * absence of any login or message at the sink.
 */
#include "SmtpClient.h"
#include "SmtpSink.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <memory>

using namespace velk;

namespace {

class SmtpClientTest : public ::testing::Test {
protected:
    // Replaces any earlier sink, whose destructor stops its process; it uses the same folder each
    // time.
    void start(SmtpSink::Options options) {
        sink_ = std::make_unique<SmtpSink>(dir_.file("sink"), options);
        ASSERT_TRUE(sink_->running()) << sink_->error();
    }
    // Defaults match the sink's account; empty user and password describe a server used without
    // login.
    SmtpServer server(const std::string& user = "alerts", const std::string& password = "s3cret") {
        SmtpServer s;
        s.host = "127.0.0.1";
        s.port = sink_->port();
        s.user = user;
        s.password = password;
        // The sink without TLS stands for a closed network whose administrator allows it.
        s.allowPlainLogin = true;
        return s;
    }
    static MailMessage message(const std::string& subject = "ALERT - Update Found") {
        MailMessage m;
        m.senderAddress = "velkora@ostrel.test";
        m.senderName = "Velkora";
        m.recipients = {"ops@client.test"};
        m.subject = subject;
        m.body = "Velkora\r\n \r\nOK\r\n";
        return m;
    }

    TempDir dir_;
    std::unique_ptr<SmtpSink> sink_;
};

// A loopback listener nobody accepts from. With fill > 0 its queue is full,
// so further connection attempts are never answered.
class Listener {
public:
    // Binding to port 0 lets the kernel pick a free port, which getsockname then reads. With fill
    // > 0 the backlog is 0 and the fillers occupy the queue. With fill 0 the backlog is 16, so
    // connections complete but nobody ever accepts them or sends a greeting.
    explicit Listener(int fill) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, fill > 0 ? 0 : 16);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        for (int i = 0; i < fill; ++i) {
            // Non-blocking, so a filler's connect does not wait on the full queue.
            int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
            fillers_.push_back(c);
        }
    }
    // Closes the fillers first, then the listening socket.
    ~Listener() {
        for (int c : fillers_)
            ::close(c);
        ::close(fd_);
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
};

std::string qs(const QJsonValue& v) {
    return v.toString().toStdString();
}

} // namespace

// All rows are sent first and compared afterwards, in order. Each value must come back as a mail
// parser reads it: non-ASCII subjects and names decode back, and a long subject is folded yet read
// whole. Literal "=?...?=" text stays literal. A CR LF in the subject becomes two spaces instead
// of a new header line, and bare LF in the body becomes CR LF.
TEST_F(SmtpClientTest, HeadersAndBodyReadBackAsWrittenByAMailParser) {
    struct Row {
        const char* name;
        std::string displayName, subject, body, expectedSubject;
    };
    const std::string longSubject =
        "ALERT - Неуспешен архив на базата данни „Счетоводство 2026“ в папка "
        "/srv/архиви/счетоводство — проверете свободното място и FTP връзката";
    const std::vector<Row> rows = {
        {"ascii", "Velkora", "ALERT - Low Disk Space", "Velkora\r\n \r\nDrive: /\r\n",
         "ALERT - Low Disk Space"},
        {"bulgarian subject", "Velkora", "ALERT - Открита актуализация",
         "Дата/час: 13.12.2026 22:15:50\r\nКомпютър: srv//\r\n", "ALERT - Открита актуализация"},
        {"long subject folded between characters", "Velkora", longSubject, "x\r\n", longSubject},
        {"bulgarian display name", "Велкора Сървър", "Test", "ред\r\n", "Test"},
        {"display name needing quotes", "Ostrel, \"Support\"", "Test", "x\r\n", "Test"},
        {"literal encoded-word text", "Velkora", "=?UTF-8?B?QQ==?=", "x\r\n", "=?UTF-8?B?QQ==?="},
        {"line break cannot add a header", "Velkora", "Hi\r\nBcc: spy@evil.test", "x\r\n",
         "Hi  Bcc: spy@evil.test"},
        {"bare line feeds become CR LF", "Velkora", "Test", "a\nб\n", "Test"},
    };
    start({"alerts", "s3cret", false});
    SmtpClient client;
    for (const auto& row : rows) {
        MailMessage m = message(row.subject);
        m.senderName = row.displayName;
        m.body = row.body;
        ASSERT_TRUE(client.send(server(), m)) << row.name << ": " << client.lastError();
    }
    auto received = sink_->messages();
    ASSERT_EQ(received.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        const auto& r = received[i];
        EXPECT_EQ(qs(r["subject"]), rows[i].expectedSubject);
        EXPECT_EQ(qs(r["from_name"]), rows[i].displayName);
        EXPECT_EQ(qs(r["from_addr"]), "velkora@ostrel.test");
        EXPECT_EQ(qs(r["content_type"]), "text/plain");
        EXPECT_EQ(qs(r["charset"]), "utf-8");
        std::string body = rows[i].body;
        // Only this row's body changes on the way, by the LF to CR LF conversion.
        if (std::string(rows[i].name) == "bare line feeds become CR LF")
            body = "a\r\nб\r\n";
        EXPECT_EQ(qs(r["body"]), body);
        // The parser must report no defects; the raw message is shown when it does.
        EXPECT_TRUE(r["defects"].toArray().isEmpty()) << qs(r["raw"]);
        EXPECT_EQ(r["rcpt_tos"].toArray().size(), 1);
        // Every header line stays within the length mail readers expect.
        std::istringstream raw(qs(r["raw"]));
        std::string line;
        while (std::getline(raw, line)) {
            // getline splits at LF only, so the CR of each CR LF is dropped before measuring.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            EXPECT_LE(line.size(), 78u) << line;
        }
    }
}

TEST_F(SmtpClientTest, LogsInAndDeliversToEveryRecipient) {
    start({"alerts", "s3cret", false});
    SmtpClient client;
    MailMessage m = message();
    // A bare local name without a domain is accepted as a recipient.
    m.recipients = {"ops@client.test", "desk@client.test", "root"};
    ASSERT_TRUE(client.send(server(), m)) << client.lastError();
    auto received = sink_->messages();
    ASSERT_EQ(received.size(), 1u);
    const auto& r = received[0];
    EXPECT_EQ(qs(r["mail_from"]), "velkora@ostrel.test");
    QJsonArray expected = {"ops@client.test", "desk@client.test", "root"};
    EXPECT_EQ(r["rcpt_tos"].toArray(), expected);
    // The To header lists the same three addresses as the envelope.
    EXPECT_EQ(r["to"].toArray(), expected);
    EXPECT_EQ(qs(r["login"]), "alerts");
    EXPECT_FALSE(r["tls"].toBool()) << "this server offers no TLS";
}

TEST_F(SmtpClientTest, UsesStartTlsBeforeLoggingInWhenTheServerOffersIt) {
    start({"alerts", "s3cret", true});
    SmtpClient client;
    SmtpServer s = server();
    // Trusting the sink's own certificate lets the STARTTLS handshake succeed.
    s.caFile = sink_->certFile();
    ASSERT_TRUE(client.send(s, message())) << client.lastError();
    auto received = sink_->messages();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(received[0]["tls"].toBool());
    EXPECT_TRUE(received[0]["tls_at_login"].toBool());
    auto logins = sink_->logins();
    ASSERT_FALSE(logins.empty());
    for (const auto& l : logins)
        EXPECT_TRUE(l["tls"].toBool()) << "no login may cross the network in clear";
}

TEST_F(SmtpClientTest, APasswordIsNeverSentToAServerWithoutTls) {
    start({"alerts", "s3cret", false});
    SmtpClient client;
    SmtpServer s = server();
    // An account on a server without TLS and no permission for plain login: the send must fail
    // before AUTH.
    s.allowPlainLogin = false;
    EXPECT_FALSE(client.send(s, message()));
    EXPECT_NE(client.lastError().find("STARTTLS"), std::string::npos) << client.lastError();
    EXPECT_TRUE(sink_->logins().empty());
    EXPECT_TRUE(sink_->messages().empty());
    // Without an account there is nothing to protect: the mail goes.
    SmtpServer anonymous = server("", "");
    anonymous.allowPlainLogin = false;
    EXPECT_TRUE(client.send(anonymous, message())) << client.lastError();
}

TEST_F(SmtpClientTest, AnUntrustedCertificateStopsBeforeTheLogin) {
    start({"alerts", "s3cret", true});
    SmtpClient client;
    // No caFile is set, so the sink's certificate is not trusted.
    EXPECT_FALSE(client.send(server(), message())); // the test certificate is not trusted
    EXPECT_FALSE(client.lastError().empty());
    EXPECT_TRUE(sink_->logins().empty());
    EXPECT_TRUE(sink_->messages().empty());
}

// SMTP/TLS=require: no STARTTLS, nothing sent (not even without an account, nor where a login in
// clear is allowed); an untrusted certificate is named; a trusted one sends over TLS.
TEST_F(SmtpClientTest, RequiredTlsSendsNothingWithoutIt) {
    start({"alerts", "s3cret", false});
    SmtpClient client;
    // Checked both with an account and without one, since requireTls applies in either case.
    for (SmtpServer s : {server(), server("", "")}) {
        s.requireTls = true;
        EXPECT_FALSE(client.send(s, message()));
        EXPECT_NE(client.lastError().find("offers no STARTTLS, so nothing is sent"),
                  std::string::npos)
            << client.lastError();
    }
    EXPECT_TRUE(sink_->logins().empty());
    EXPECT_TRUE(sink_->messages().empty());

    // Restarted with TLS, so this time the failure comes from the untrusted certificate.
    start({"alerts", "s3cret", true});
    SmtpServer s = server();
    s.requireTls = true;
    EXPECT_FALSE(client.send(s, message()));
    EXPECT_NE(client.lastError().find("certificate of 127.0.0.1 is not trusted"), std::string::npos)
        << client.lastError();
    EXPECT_TRUE(sink_->messages().empty());
    s.caFile = sink_->certFile();
    ASSERT_TRUE(client.send(s, message())) << client.lastError();
    auto received = sink_->messages();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(received[0]["tls_at_login"].toBool());
}

// Every row must fail with a non-empty error. The two rows named with "limit" must also say "timed
// out". The sink never receives a message.
TEST_F(SmtpClientTest, FailuresSendNothingAndSayWhy) {
    start({"alerts", "s3cret", false});
    struct Row {
        const char* name;
        SmtpServer server;
        MailMessage message;
    };
    SmtpServer wrongPassword = server("alerts", "wrong");
    SmtpServer unreachable = server();
    unreachable.port = unusedLoopbackPort();
    SmtpServer badHost = server();
    badHost.host = "mail.test/evil?x";
    // Three fillers over a backlog of 0 leave connect waiting until the connect limit ends it.
    Listener full(3);
    SmtpServer neverConnects = server();
    neverConnects.port = full.port();
    Listener silent(0);
    SmtpServer neverGreets = server();
    neverGreets.port = silent.port();
    // A short conversation limit keeps the silent-server row quick.
    neverGreets.operationTimeoutMs = 300;
    MailMessage injected = message();
    // A recipient carrying CR LF and a second RCPT command.
    injected.recipients = {"ops@client.test>\r\nRCPT TO:<spy@evil.test"};
    MailMessage spaced = message();
    spaced.recipients = {"ops @client.test"};
    MailMessage none = message();
    none.recipients = {};
    const std::vector<Row> rows = {
        {"refused login", wrongPassword, message()},
        {"nobody listening", unreachable, message()},
        {"connection never completes: the connect limit ends it", neverConnects, message()},
        {"server never greets: the conversation limit ends it", neverGreets, message()},
        {"host that is not a host name", badHost, message()},
        {"line break in a recipient", server(), injected},
        {"space in a recipient", server(), spaced},
        {"no recipients", server(), none},
    };
    SmtpClient client;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(client.send(row.server, row.message));
        EXPECT_FALSE(client.lastError().empty());
        if (std::string(row.name).find("limit") != std::string::npos) {
            EXPECT_NE(client.lastError().find("timed out"), std::string::npos)
                << client.lastError();
        }
    }
    EXPECT_TRUE(sink_->messages().empty());
}

// Empty entries between commas are dropped, spaces are trimmed, and a named entry yields only the
// address inside the angle brackets.
TEST(MailAddressList, SplitsAtCommasAndTakesTheAddressOfNamedEntries) {
    EXPECT_EQ(parseAddressList(" a@x.test, Desk <b@y.test> ,,c@z.test "),
              (std::vector<std::string>{"a@x.test", "b@y.test", "c@z.test"}));
    EXPECT_TRUE(parseAddressList("").empty());
    EXPECT_TRUE(parseAddressList(" , ").empty());
}
