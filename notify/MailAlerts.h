#pragma once

#include "EventLog.h"
#include "FixedDrives.h"
#include "Settings.h"
#include "SmtpClient.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace velk {

struct MailAlertOptions {
    int mailPort = 587;
    // The fixed drives with their free space, in drive order.
    std::function<std::vector<DriveSpace>()> drives = listFixedDrives;
};

// E-mail alerts for computers nobody watches. Each alert is a Bulgarian and
// English text sent to the "Адрес:" list and recorded in MailLog.txt.
//
// How often an alert goes out:
// - low disk space: once per day (MailLog.txt SENT / today's date key);
// - failed archive: once per path per day (SENT_ZIP / the path holds the date
//   key of the day its last alert went out), so a missing file that asks at
//   every scheduler tick of its minute sends one mail, and again on a later day;
// - update found: once per application and update date (SENT_UPD / "name/date"
//   is "True" after the alert went out);
// - update stopped because it would have lost data: once per text per day
//   (SENT_UPD_STOP / the text holds the date key of its last alert).
// A failed send records nothing, so the next call tries again.
class MailAlerts {
public:
    static constexpr const char* kSenderName = "Velkora";

    MailAlerts(Settings& settings, EventLog& log, const Clock& clock, SmtpClient& mailer,
               std::string mailLogPath, MailAlertOptions options = {});

    // Sends one message to the "Адрес:" list; logs 101 and writes "True" under
    // section / today's date key of MailLog.txt, or logs 102 and records
    // nothing. Errors writing the logs propagate (IniError).
    bool SendMail(const std::string& subject, const std::string& body, const std::string& section);

    // The same to other addresses (a list as "Адрес:" takes it); an empty list means the
    // "Адрес:" list.
    bool SendMailTo(const std::string& addresses, const std::string& subject,
                    const std::string& body, const std::string& section);
    // The result of an update installed without a person, in Bulgarian: the header of the
    // alerts and the lines (section UPD_RESULT of MailLog.txt).
    bool MailUpdateResult(const std::string& addresses, const std::string& subject,
                          const std::vector<std::string>& lines);
    // The mail server's port: 587 unless a test server listens elsewhere.
    void setMailPort(int port) { options_.mailPort = port; }

    // Host name + "/" + owner + "/" + organization.
    std::string ComputerIdentity() const;

    // At every check tick: one low-disk alert per day listing the drives below
    // the threshold. Never throws.
    void CheckDiskSpace();
    // A backup source or archive that failed, and why (a line of its own after the path).
    void MailArchiveFailure(const std::string& path, const std::string& reason = {});
    // text: application name + "/" + update date.
    void MailUpdateFound(const std::string& text, bool keyMissing = false);
    // text: application name + "/" + database + ": " + the data the update would have lost.
    // Once per text and day, with the update-found switch.
    void MailUpdateStopped(const std::string& text);

    // The nine lines every alert starts with (X: Bulgarian, Y: English event line).
    std::vector<std::string> alertHeader(const std::string& x, const std::string& y) const;
    // Each line followed by CR LF.
    static std::string joinLines(const std::vector<std::string>& lines);
    // Bytes below which a drive is reported: the disk-space edit in decimal
    // gigabytes, 3 when it is 0 or not a whole number.
    static int64_t diskSpaceThreshold(const std::string& editText);
    // Today's short date without its dots ("13122026").
    std::string todayKey() const;

    // Why the last send failed (the mail client's words); the line of code 102 says it too.
    const std::string& lastError() const { return lastError_; }
    // Where the alerts go out (tests point them at a server of their own).
    MailAlertOptions& options() { return options_; }

private:
    struct Record {
        std::string key, value;
    };
    // SendMail with one more record of the caller (its repeat limit) besides the date key.
    bool deliver(const std::string& subject, const std::string& body, const std::string& section,
                 const Record* extra, const std::string& addresses = {});
    // One alert of the switch-enabled kinds: header, 28 dashes, " ", detail.
    bool sendEventAlert(const std::string& x, const std::string& y,
                        const std::vector<std::string>& details, const std::string& subject,
                        const std::string& section, const Record& limit);
    // A record of MailLog.txt, or what this run recorded when the file could not take it.
    std::string recorded(const std::string& section, const std::string& key,
                         const std::string& defaultValue) const;

    Settings& settings_;
    EventLog& log_;
    const Clock& clock_;
    SmtpClient& mailer_;
    std::string mailLogPath_;
    MailAlertOptions options_;
    std::string lastError_;
    // Every record of this run, kept also in memory: on a full disk MailLog.txt takes nothing,
    // and the limits must hold all the same.
    std::map<std::pair<std::string, std::string>, std::string> remembered_;
};

} // namespace velk
