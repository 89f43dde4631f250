/*
 * Sends the program's alert e-mails and keeps each kind from repeating too often. Each public
 * alert first checks its switch in Settings and its repeat record, read through recorded, then
 * builds the two-language text with alertHeader and joinLines and hands it to deliver, directly or
 * through sendEventAlert. deliver fills a MailMessage from Settings, sends it over a fresh
 * SmtpClient call, logs code 101 or 102, and on success records the date key and the caller's
 * limit record. Records go first into the in-memory map remembered_ and then into the INI file at
 * mailLogPath_, and recorded looks in the map before the file, so limits hold within a run even
 * when the file write fails.
 */
#include "MailAlerts.h"

#include "FailureReasons.h"
#include "IniFile.h"
#include "SystemFormats.h"

#include <charconv>
#include <limits>
#include <unistd.h>

namespace velk {

namespace {

constexpr const char* kNone = "None";
const std::string kDashes(28, '-');
const std::string kStars(27, '*');

// Only spaces and tabs are trimmed; a text of nothing else gives an empty string.
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// A path or name as an INI key: the characters that would end the key, start a
// section or comment, or be trimmed away are written as %XX.
std::string iniKey(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // Blanks are escaped only as the first or last character, since only there would INI
        // reading trim them away; for example " x" becomes "%20x".
        bool edge = (i == 0 || i + 1 == text.size()) && (c == ' ' || c == '\t');
        // An opening bracket or semicolon matters only at the start, where it would read as a
        // section or a comment.
        bool first = i == 0 && (c == '[' || c == ';');
        // The percent sign itself is escaped so that escaped and plain texts never produce the
        // same key; "a=b" becomes "a%3Db".
        if (edge || first || c == '%' || c == '=' || c < 0x20) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string figure(double value) {
    return formats::decimal(value, 2);
}

} // namespace

MailAlerts::MailAlerts(Settings& settings, EventLog& log, const Clock& clock, SmtpClient& mailer,
                       std::string mailLogPath, MailAlertOptions options)
    : settings_(settings), log_(log), clock_(clock), mailer_(mailer),
      mailLogPath_(std::move(mailLogPath)), options_(std::move(options)) {}

// The key follows whatever form formats::shortDate gives, minus its dots.
std::string MailAlerts::todayKey() const {
    std::string key;
    for (char c : formats::shortDate(clock_.now()))
        if (c != '.')
            key += c;
    return key;
}

bool MailAlerts::SendMail(const std::string& subject, const std::string& body,
                          const std::string& section) {
    return deliver(subject, body, section, nullptr);
}

std::string MailAlerts::recorded(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
    // What this run recorded wins over the file, covering writes that failed or threw on a full
    // disk.
    auto it = remembered_.find({section, key});
    return it != remembered_.end() ? it->second
                                   : ReadIniValue(mailLogPath_, section, key, defaultValue);
}

bool MailAlerts::SendMailTo(const std::string& addresses, const std::string& subject,
                            const std::string& body, const std::string& section) {
    return deliver(subject, body, section, nullptr, addresses);
}

bool MailAlerts::MailUpdateResult(const std::string& addresses, const std::string& subject,
                                  const std::vector<std::string>& lines) {
    // The same opening as alertHeader's Bulgarian half, without an event line.
    std::vector<std::string> text = {"Velkora", " ", "Дата/час: " + formats::dateTime(clock_.now()),
                                     "Компютър: " + ComputerIdentity(), " "};
    text.insert(text.end(), lines.begin(), lines.end());
    return SendMailTo(addresses, subject, joinLines(text), "UPD_RESULT");
}

bool MailAlerts::deliver(const std::string& subject, const std::string& body,
                         const std::string& section, const Record* extra,
                         const std::string& addresses) {
    // Each send opens its own connection and closes it, so nothing is left
    // connected from an earlier alert.
    MailMessage message;
    message.senderAddress = settings_.value(Setting::SmtpSender);
    message.senderName = kSenderName;
    // An address list of blanks only falls back to the configured list.
    const std::string& list =
        trim(addresses).empty() ? settings_.text(Setting::MailAddress) : addresses;
    // A list of exactly "None" leaves no recipients, so the send fails with "no recipients" and
    // logs 102 without contacting a server.
    if (list != kNone)
        message.recipients = parseAddressList(list);
    message.subject = subject;
    message.body = body;

    bool sent = false;
    if (message.recipients.empty()) {
        lastError_ = "no recipients";
    } else {
        SmtpServer server;
        server.host = settings_.value(Setting::SmtpHost);
        server.port = options_.mailPort;
        server.user = settings_.value(Setting::SmtpUser);
        server.password = settings_.value(Setting::SmtpPassword);
        // Plain login is allowed only when the setting is exactly "1".
        server.allowPlainLogin = settings_.value(Setting::SmtpAllowPlainLogin) == "1";
        server.requireTls = settings_.tlsRequired(Setting::SmtpTls);
        sent = mailer_.send(server, message);
        // A success clears the error of any earlier failed send.
        lastError_ = sent ? std::string() : mailer_.lastError();
    }
    if (!sent) {
        log_.LogEvent("Неуспешно изпращане на e-mail – " + mailReason(lastError_).text(), 102,
                      colours::Red);
        return false;
    }
    // Remembered before anything that can fail on a full disk.
    const std::string today = todayKey();
    // The in-memory records come before the log line and the INI writes, so if WriteIniValue
    // throws, the repeat limit still holds for the rest of this run.
    remembered_[{section, today}] = "True";
    if (extra)
        remembered_[{section, extra->key}] = extra->value;
    log_.LogEvent("Успешно изпращане на e-mail", 101, colours::Black);
    WriteIniValue(mailLogPath_, section, today, "True");
    if (extra)
        WriteIniValue(mailLogPath_, section, extra->key, extra->value);
    return true;
}

std::string MailAlerts::ComputerIdentity() const {
    char name[256] = {};
    // One byte is held back so the name stays zero-terminated even when truncated; on failure the
    // identity starts with "/".
    std::string host = ::gethostname(name, sizeof name - 1) == 0 ? name : "";
    return host + "/" + settings_.value(Setting::ComputerOwner) + "/" +
           settings_.value(Setting::ComputerOrganization);
}

std::vector<std::string> MailAlerts::alertHeader(const std::string& x, const std::string& y) const {
    std::string when = formats::dateTime(clock_.now());
    std::string identity = ComputerIdentity();
    return {"Velkora",
            " ",
            "Дата/час: " + when,
            x,
            "Компютър: " + identity,
            " ",
            "Date/Time: " + when,
            y,
            "Computer: " + identity};
}

std::string MailAlerts::joinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines)
        out += line + "\r\n";
    return out;
}

int64_t MailAlerts::diskSpaceThreshold(const std::string& editText) {
    constexpr int64_t kGigabyte = 1000000000;
    constexpr int64_t kDefault = 3;
    std::string text = trim(editText);
    const char* begin = text.data();
    if (!text.empty() && text.front() == '+')
        ++begin;
    int64_t value = 0;
    auto [end, ec] = std::from_chars(begin, text.data() + text.size(), value);
    // An empty text, a non-number, trailing characters or zero gives 3 GB; "+7" gives
    // 7,000,000,000 bytes and "-2" gives a negative threshold.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value == 0)
        value = kDefault;
    // Saturate instead of overflowing: an absurd figure means "every drive".
    if (value > std::numeric_limits<int64_t>::max() / kGigabyte)
        return std::numeric_limits<int64_t>::max();
    if (value < std::numeric_limits<int64_t>::min() / kGigabyte)
        return std::numeric_limits<int64_t>::min();
    return value * kGigabyte;
}

void MailAlerts::CheckDiskSpace() {
    try {
        if (!settings_.isOn(Setting::MailDisk))
            return;
        // One low-disk mail per day: SENT holding "True" under today's key ends the check.
        if (recorded("SENT", todayKey(), "False") == "True")
            return;
        int64_t threshold = diskSpaceThreshold(settings_.text(Setting::DiskSpace));
        auto lines = alertHeader("Намалено дисково пространство", "Low Disk Space");
        lines.push_back(kDashes);
        int reported = 0;
        for (const auto& drive : options_.drives()) {
            // A threshold of zero or below reports no drive, so no mail goes out; after that check
            // the cast to unsigned is exact.
            if (threshold <= 0 || drive.freeBytes >= static_cast<uint64_t>(threshold))
                continue;
            // Sizes use 1024 steps while the threshold uses decimal gigabytes; 2,147,483,648 free
            // bytes show as 2097152 KB, 2048 MB and 2 GB.
            double kb = static_cast<double>(drive.freeBytes) / 1024;
            double mb = kb / 1024;
            double gb = mb / 1024;
            std::string bytes = std::to_string(drive.freeBytes);
            // Mount points are shown as they are: unlike drive letters, their
            // case is part of the name.
            lines.push_back("Устройство: " + drive.root);
            lines.push_back("Свободно място: " + bytes + " байта (" + figure(kb) + " КБ, " +
                            figure(mb) + " МБ, " + figure(gb) + " ГБ)");
            lines.push_back(" ");
            lines.push_back("Drive: " + drive.root);
            lines.push_back("Free Space: " + bytes + " bytes (" + figure(kb) + " KB, " +
                            figure(mb) + " MB, " + figure(gb) + " GB)");
            lines.push_back(" ");
            lines.push_back(kStars);
            lines.push_back(" ");
            ++reported;
        }
        // SendMail records SENT only on success, so with no drive reported or a failed send the
        // next tick checks again.
        if (reported > 0)
            SendMail("ALERT - Low Disk Space", joinLines(lines), "SENT");
    } catch (const std::exception&) {
        // The next check tick tries again.
    }
}

bool MailAlerts::sendEventAlert(const std::string& x, const std::string& y,
                                const std::vector<std::string>& details, const std::string& subject,
                                const std::string& section, const Record& limit) {
    auto lines = alertHeader(x, y);
    lines.push_back(kDashes);
    lines.push_back(" ");
    lines.insert(lines.end(), details.begin(), details.end());
    // The caller's limit record is written alongside the date key only when delivery succeeded.
    return deliver(subject, joinLines(lines), section, &limit);
}

void MailAlerts::MailArchiveFailure(const std::string& path, const std::string& reason) {
    if (!settings_.isOn(Setting::MailZip))
        return;
    std::string key = iniKey(path);
    std::string today = todayKey();
    std::string last = recorded("SENT_ZIP", key, "False");
    // A stored "True" blocks this path on every day; a stored date key blocks it only on that day.
    if (last == "True" || last == today)
        return;
    // Whoever reads it on a phone learns why without logging in.
    std::vector<std::string> details{path};
    if (!reason.empty())
        details.push_back("Причина / Reason: " + reason);
    sendEventAlert("Неуспешен архив", "Archive Faliure", details, "ALERT - Archive Faliure",
                   "SENT_ZIP", {key, today});
}

void MailAlerts::MailUpdateFound(const std::string& text, bool keyMissing) {
    if (!settings_.isOn(Setting::MailAct))
        return;
    std::string key = iniKey(text);
    // Unlike the other alerts, "True" here blocks the same text for good, not just for a day.
    if (recorded("SENT_UPD", key, "False") == "True")
        return;
    // An update that would only be refused is not announced as one that can be installed.
    std::vector<std::string> details = {text};
    if (keyMissing)
        details.insert(details.end(),
                       {" ",
                        "Пакетът не може да бъде инсталиран, докато не бъде зададен ключ на "
                        "доставчика (VENDOR/SIGNING_KEY).",
                        "The package cannot be installed until the vendor's key is set "
                        "(VENDOR/SIGNING_KEY)."});
    sendEventAlert("Открита актуализация", "Update Found", details, "ALERT - Update Found",
                   "SENT_UPD", {key, "True"});
}

void MailAlerts::MailUpdateStopped(const std::string& text) {
    if (!settings_.isOn(Setting::MailAct))
        return;
    std::string key = iniKey(text);
    std::string today = todayKey();
    // Only today's date key blocks, so the same text is announced again on a later day; this alert
    // shares the update-found switch.
    if (recorded("SENT_UPD_STOP", key, "False") == today)
        return;
    sendEventAlert("Спряна актуализация: данните биха били загубени",
                   "Update Stopped: Data Would Be Lost", {text}, "ALERT - Update Stopped",
                   "SENT_UPD_STOP", {key, today});
}

} // namespace velk
