/*
 * Turns the technical text of failed FTP, mail, MySQL and system operations into a Reason: a plain
 * Bulgarian sentence plus the original text. Matching is substring search on an ASCII-lowercased
 * copy, and server reply codes come from the last "server: NNN" in the text. In each chain the
 * first match wins, so the order of checks decides between messages that hold several known
 * phrases. Reason::text joins the two parts for display.
 */
#include "FailureReasons.h"

#include "SystemErrors.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace velk {

namespace {

// The words must be lowercase, because they are searched for in text already passed through
// lowerAscii.
bool holds(const std::string& lowered, std::initializer_list<const char*> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](const char* w) { return lowered.find(w) != std::string::npos; });
}

// The reply code of the server's last answer that the clients add in brackets
// ("(server: 553 Could not create file.)"), or 0.
int serverReplyCode(const std::string& technical) {
    // rfind takes the last reply. at + 11 makes sure the 8-character marker is followed by three
    // characters: in "(server: 553 Could not create file.)", at = 1 and the digits at 9 to 11 give
    // 553, while a text ending in "server: 55" gives 0.
    size_t at = technical.rfind("server: ");
    if (at == std::string::npos || at + 11 > technical.size())
        return 0;
    const std::string digits = technical.substr(at + 8, 3);
    if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
        return 0;
    // Exactly three checked digits reach stoi, so the result lies between 0 and 999.
    return std::stoi(digits);
}

// The server as a sentence names it: as its subject and after "на" / "с".
struct Server {
    const char* subject; // "FTP сървърът"
    const char* object;  // "FTP сървъра"
};
constexpr Server kFtp{"FTP сървърът", "FTP сървъра"};
constexpr Server kMail{"пощенският сървър", "пощенския сървър"};
constexpr Server kVendor{"сървърът на доставчика", "сървъра на доставчика"};

// What the network words of curl's, the resolver's and the MySQL client's messages mean;
// empty when none fit.
std::string networkPlain(const std::string& l, const Server& server) {
    const std::string subject = server.subject, object = server.object;
    // Name lookup is tested before refusal and refusal before time-out, so a text with both
    // "connection refused" and "timed out" reads as refused.
    if (holds(l, {"could not resolve", "couldn't resolve", "name or service not known",
                  "unknown server host", "unknown mysql server host"}))
        return subject + " не е намерен (проверете името му)";
    if (holds(l, {"connection refused", "can't connect", "couldn't connect", "could not connect"}))
        return subject + " не приема връзка (не работи или портът е грешен)";
    if (holds(l, {"timed out", "timeout"}))
        return subject + " не отговаря";
    if (holds(l, {"network is unreachable", "no route to host"}))
        return "няма връзка с мрежата";
    if (holds(l, {"certificate", "ssl peer", "self-signed", "self signed"}))
        return "сертификатът на " + object + " не е доверен";
    // Reset words come after the time-out check, so "connection reset ... timed out" reads as the
    // server not answering.
    if (holds(l, {"connection reset", "connection was reset", "broken pipe", "server gone",
                  "lost connection", "connection died"}))
        return "връзката с " + object + " прекъсна";
    return {};
}

} // namespace

std::string lowerAscii(std::string text) {
    // Only bytes below 0x80 are lowered, so the multi-byte UTF-8 sequences of Cyrillic text pass
    // through unchanged whatever the locale.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return c < 0x80 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c);
    });
    return text;
}

// It returns either part alone when the other is empty, else "plain [technical]"; two empty parts
// give an empty string.
std::string Reason::text() const {
    if (plain.empty())
        return technical;
    if (technical.empty())
        return plain;
    return plain + " [" + technical + "]";
}

Reason systemReason(int err, std::string technical) {
    // Without a given text, strerror's wording becomes the technical part; the plain part always
    // comes from systemErrorText.
    if (technical.empty())
        technical = std::strerror(err);
    return {systemErrorText(err), std::move(technical)};
}

std::string plainOfSystemWords(const std::string& technical) {
    // The words std::error_code and strerror give for the errors a backup meets.
    static const std::pair<int, const char*> known[] = {
        {ENOSPC, "no space left on device"},  {EDQUOT, "disk quota exceeded"},
        {EACCES, "permission denied"},        {EPERM, "operation not permitted"},
        {EROFS, "read-only file system"},     {ENOENT, "no such file or directory"},
        {EIO, "input/output error"},          {EISDIR, "is a directory"},
        {ENOTDIR, "not a directory"},         {EFBIG, "file too large"},
        {ENAMETOOLONG, "file name too long"},
    };
    // The table is searched case-insensitively, and the first matching entry wins when a text
    // holds words of several errors.
    const std::string l = lowerAscii(technical);
    for (const auto& [err, words] : known)
        if (l.find(words) != std::string::npos)
            return systemErrorText(err);
    return {};
}

Reason ftpReason(const std::string& technical) {
    const std::string l = lowerAscii(technical);
    std::string plain;
    // The server's own reply code says most; curl's words come next.
    switch (serverReplyCode(technical)) {
    case 530:
        plain = "FTP сървърът отказа потребителя или паролата";
        break;
    case 550:
        plain = "FTP сървърът отказа достъп до файла или папката";
        break;
    case 552:
    case 452:
        plain = "няма място на FTP сървъра";
        break;
    case 553:
        plain = "FTP сървърът не разрешава запис под това име";
        break;
    case 421:
        plain = "FTP сървърът прекъсна връзката";
        break;
    default:
        break;
    }
    // The empty branch leaves a plain text already set by the reply code; the chain below runs
    // only when no code matched.
    if (!plain.empty()) {
    } else if (holds(l, {"access denied: 530", "login denied", "login incorrect"})) {
        plain = "FTP сървърът отказа потребителя или паролата";
    } else if (holds(l, {"resolve host: none", "no host part", "host name is empty"})) {
        plain = "не е зададен FTP сървър";
    } else if (holds(l, {"no sound archive"})) {
        plain = "няма годен архив за изпращане";
    } else if (holds(l, {"cannot read", "cannot open"})) {
        plain = "архивът не може да бъде прочетен";
    } else if (holds(l, {"incomplete transfer"})) {
        plain = "архивът не пристигна цял на FTP сървъра";
    } else if (holds(l, {"failed ftp upload", "upload failed"})) {
        plain = "FTP сървърът не прие файла";
    } else if (std::string net = networkPlain(l, kFtp); !net.empty()) {
        plain = net;
    } else if (std::string sys = plainOfSystemWords(technical); !sys.empty()) {
        plain = sys;
    } else {
        plain = "неуспешна връзка или трансфер към FTP сървъра";
    }
    return {plain, technical};
}

Reason mailReason(const std::string& technical) {
    const std::string l = lowerAscii(technical);
    std::string plain;
    const int reply = serverReplyCode(technical);
    // These two compare the whole text, not a substring, so a longer message that contains the
    // same words falls through to the later checks.
    if (l == "no mail server") {
        plain = "не е зададен пощенски сървър (SMTP/HOST в Options.txt)";
    } else if (l == "no recipients") {
        plain = "не е зададен адрес на получател (\"Адрес:\")";
    } else if (holds(l, {"invalid recipient"})) {
        plain = "адресът на получателя е невалиден";
    } else if (holds(l, {"invalid sender"})) {
        plain = "адресът на подателя е невалиден (SMTP/SENDER в Options.txt)";
    } else if (holds(l, {"invalid mail server"})) {
        plain = "името на пощенския сървър е невалидно";
    } else if (holds(l, {"no starttls"})) {
        plain = "пощенският сървър не предлага криптиране (STARTTLS), паролата не е изпратена";
    } else if (reply == 535 || reply == 534 ||
               holds(l, {"authentication failed", "login denied"})) {
        plain = "пощенският сървър отказа потребителя или паролата";
    } else if (reply == 550 || reply == 553 || reply == 554 || holds(l, {"rcpt", "recipient"})) {
        plain = "пощенският сървър отказа писмото";
    } else if (std::string net = networkPlain(l, kMail); !net.empty()) {
        plain = net;
    } else {
        plain = "писмото не е изпратено";
    }
    return {plain, technical};
}

// MySQL error numbers decide first. Any other code falls back to the network words in the vendor's
// phrasing, and then to a general sentence.
Reason mysqlReason(unsigned code, const std::string& technical) {
    std::string plain;
    switch (code) {
    case 1045: // ER_ACCESS_DENIED_ERROR
    case 1044: // ER_DBACCESS_DENIED_ERROR
        plain = "сървърът на доставчика отказа потребителя или паролата";
        break;
    case 1049: // ER_BAD_DB_ERROR
        plain = "базата данни на доставчика не съществува";
        break;
    case 1130: // ER_HOST_NOT_PRIVILEGED
        plain = "сървърът на доставчика не приема връзки от този компютър";
        break;
    case 2005: // CR_UNKNOWN_HOST
        plain = "сървърът на доставчика не е намерен (проверете името му)";
        break;
    case 2002: // CR_CONNECTION_ERROR
    case 2003: // CR_CONN_HOST_ERROR
        plain = "сървърът на доставчика не отговаря";
        break;
    case 2006: // CR_SERVER_GONE_ERROR
    case 2013: // CR_SERVER_LOST
        plain = "връзката със сървъра на доставчика прекъсна";
        break;
    case 2026: // CR_SSL_CONNECTION_ERROR
        plain = "сертификатът на сървъра на доставчика не е доверен";
        break;
    default: {
        std::string net = networkPlain(lowerAscii(technical), kVendor);
        plain = net.empty() ? "неуспешна връзка със сървъра на доставчика" : net;
    }
    }
    return {plain, technical};
}

} // namespace velk
