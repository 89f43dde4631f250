/*
 * Connects to a MySQL or MariaDB server through its C client and runs text statements on it.
 * Connect first tries with TLS enforced and the certificate verified, and falls back to a plain
 * connection only when the server reported no TLS support and TLS is not required. The open client
 * handle lives in a private Handle whose presence is what Connected reports; each call records its
 * outcome in lastError and lastErrorCode, cleared on success and filled by fail on error.
 */
#include "MySqlConnection.h"

#include <errmsg.h>
#include <mutex>
#include <mysql.h>
#include <strings.h>

namespace velk {

namespace {

void ensureLibraryInit() {
    static std::once_flag once;
    // call_once runs the library setup a single time per process, even if several connections are
    // built at once.
    std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

void closeQuietly(MYSQL* m) {
    if (m)
        mysql_close(m);
}

} // namespace

struct MySqlConnection::Handle {
    MYSQL* mysql = nullptr;
};

// Linear scan returning the first match, e.g. "ID" finds a column named "id"; a later column with
// the same name is never returned.
int MySqlResult::column(const std::string& name) const {
    for (size_t i = 0; i < columns.size(); ++i)
        if (strcasecmp(columns[i].c_str(), name.c_str()) == 0)
            return static_cast<int>(i);
    return -1;
}

MySqlConnection::MySqlConnection() {
    ensureLibraryInit();
}

MySqlConnection::~MySqlConnection() {
    Disconnect();
}

namespace {

// One attempt; with tls the server must offer it and its certificate must verify.
MYSQL* attempt(const MySqlParams& p, bool tls, std::string& error, unsigned& code,
               bool& serverOffersTls) {
    // A fresh client handle per attempt, so options set for a TLS attempt never carry into a clear
    // one.
    MYSQL* m = mysql_init(nullptr);
    if (!m) {
        error = "out of memory";
        code = CR_OUT_OF_MEMORY;
        return nullptr;
    }
    mysql_optionsv(m, MYSQL_OPT_CONNECT_TIMEOUT, &p.connectTimeoutSeconds);
    mysql_optionsv(m, MYSQL_OPT_READ_TIMEOUT, &p.readTimeoutSeconds);
    mysql_optionsv(m, MYSQL_OPT_WRITE_TIMEOUT, &p.writeTimeoutSeconds);
    mysql_optionsv(m, MYSQL_SET_CHARSET_NAME, p.charset.c_str());
    if (tls) {
        my_bool on = 1;
        // Enforce makes the connection fail rather than continue unencrypted; verify checks the
        // certificate against the host.
        mysql_optionsv(m, MYSQL_OPT_SSL_ENFORCE, &on);
        mysql_optionsv(m, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on);
        if (!p.caFile.empty())
            mysql_optionsv(m, MYSQL_OPT_SSL_CA, p.caFile.c_str());
    }
    // Always TCP, also for "localhost" (which would otherwise mean the local socket).
    unsigned protocol = MYSQL_PROTOCOL_TCP;
    mysql_optionsv(m, MYSQL_OPT_PROTOCOL, &protocol);
    if (mysql_real_connect(m, p.host.c_str(), p.user.c_str(), p.password.c_str(),
                           p.database.empty() ? nullptr : p.database.c_str(),
                           static_cast<unsigned>(p.port), nullptr, 0)) {
        return m;
    }
    // The capability flags are read after the failure so Connect can tell a server without TLS
    // from one whose certificate did not verify.
    error = mysql_error(m);
    code = mysql_errno(m);
    unsigned long caps = 0;
    mariadb_get_infov(m, MARIADB_CONNECTION_SERVER_CAPABILITIES, &caps);
    serverOffersTls = (caps & CLIENT_SSL) != 0;
    mysql_close(m);
    return nullptr;
}

} // namespace

bool MySqlConnection::Connect(const MySqlParams& params) {
    Disconnect();
    std::string error;
    unsigned code = 0;
    // Starts true, so a failure before the capabilities are read (such as out of memory) is never
    // taken for a server without TLS.
    bool offersTls = true;
    tlsRefusal_ = TlsRefusal::None;
    MYSQL* m = attempt(params, true, error, code, offersTls);
    // Only a server that said it has no TLS is tried again in clear, and only when TLS is not
    // required; a certificate that does not verify is a refusal.
    const bool tlsFailed = !m && code == CR_SSL_CONNECTION_ERROR;
    // E.g. a server without TLS and requireTls false: the first attempt fails with
    // CR_SSL_CONNECTION_ERROR and no CLIENT_SSL, so the second goes in clear; if that one fails
    // too, offersTls is still false and the plain message carries the second error.
    if (tlsFailed && !offersTls && !params.requireTls)
        m = attempt(params, false, error, code, offersTls);
    if (!m) {
        const std::string where = "connect to " + params.host + ":" + std::to_string(params.port);
        if (tlsFailed && !offersTls && params.requireTls) {
            tlsRefusal_ = TlsRefusal::NotOffered;
            lastError_ =
                where + ": the server offers no TLS, so the login is not sent (" + error + ")";
        } else if (tlsFailed && offersTls) {
            tlsRefusal_ = TlsRefusal::Certificate;
            lastError_ = where + ": the server's certificate is not trusted (" + error + ")";
        } else {
            lastError_ = where + ": " + error;
        }
        lastErrorCode_ = code;
        return false;
    }
    // Handle is created only on success, so after a failed Connect (Disconnect ran first)
    // Connected is false.
    handle_ = new Handle{m};
    lastError_.clear();
    lastErrorCode_ = 0;
    return true;
}

void MySqlConnection::Disconnect() {
    if (!handle_)
        return;
    closeQuietly(handle_->mysql);
    delete handle_;
    handle_ = nullptr;
}

bool MySqlConnection::usesTls() const {
    // A cipher name exists only on an encrypted session.
    return handle_ && mysql_get_ssl_cipher(handle_->mysql) != nullptr;
}

// Returns false so callers can return its result directly.
bool MySqlConnection::fail(const std::string& what) {
    if (!handle_) {
        lastError_ = what + ": not connected";
        lastErrorCode_ = CR_SERVER_GONE_ERROR;
        return false;
    }
    lastError_ = what + ": " + mysql_error(handle_->mysql);
    lastErrorCode_ = mysql_errno(handle_->mysql);
    return false;
}

bool MySqlConnection::Execute(const std::string& sql) {
    if (!handle_)
        return fail("statement");
    if (mysql_real_query(handle_->mysql, sql.data(), sql.size()) != 0)
        return fail("statement");
    // A statement that still sends rows must not leave them in the way of the next one.
    do {
        // Each result set, including further ones from a multi-statement text, is fetched and
        // freed until mysql_next_result reports no more.
        if (MYSQL_RES* r = mysql_store_result(handle_->mysql))
            mysql_free_result(r);
    } while (mysql_next_result(handle_->mysql) == 0);
    lastError_.clear();
    lastErrorCode_ = 0;
    return true;
}

std::optional<MySqlResult> MySqlConnection::Query(const std::string& sql) {
    if (!handle_ || mysql_real_query(handle_->mysql, sql.data(), sql.size()) != 0) {
        fail("query");
        return std::nullopt;
    }
    MYSQL_RES* res = mysql_store_result(handle_->mysql);
    if (!res) {
        // No result with a nonzero field count means the rows could not be read; zero means a
        // statement such as INSERT that has no rows, giving an empty result.
        if (mysql_field_count(handle_->mysql) != 0) {
            fail("query");
            return std::nullopt;
        }
        return MySqlResult{};
    }
    MySqlResult out;
    unsigned fields = mysql_num_fields(res);
    MYSQL_FIELD* defs = mysql_fetch_fields(res);
    for (unsigned i = 0; i < fields; ++i)
        out.columns.emplace_back(defs[i].name, defs[i].name_length);
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
        unsigned long* lengths = mysql_fetch_lengths(res);
        std::vector<std::optional<std::string>> values;
        values.reserve(fields);
        for (unsigned i = 0; i < fields; ++i) {
            // Lengths let values with zero bytes inside, such as blobs, come back whole; a null
            // pointer is SQL NULL.
            if (row[i])
                values.emplace_back(std::string(row[i], lengths[i]));
            else
                values.emplace_back(std::nullopt);
        }
        out.rows.push_back(std::move(values));
    }
    mysql_free_result(res);
    lastError_.clear();
    lastErrorCode_ = 0;
    return out;
}

std::string MySqlConnection::Quote(const std::string& text) const {
    // The escape functions need twice the input plus one byte, e.g. 10 bytes of text get a 21-byte
    // buffer, later cut to the count they return.
    std::string out(text.size() * 2 + 1, '\0');
    unsigned long n = 0;
    // With a connection the escaping follows its character set; without one no character set is
    // known.
    if (handle_)
        n = mysql_real_escape_string(handle_->mysql, out.data(), text.data(), text.size());
    else
        n = mysql_escape_string(out.data(), text.data(), text.size());
    out.resize(n);
    return "'" + out + "'";
}

} // namespace velk
