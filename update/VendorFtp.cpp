/*
 * Wraps an FtpClient for the vendor's update server. On every connect it fills the client's host,
 * password, port, passive mode and protocol from the VendorSettings callbacks as they read at that
 * moment. The stored account number is limited to 0..5 and turned into a user name by UserFor.
 * SelectFtpAccount can move that number on and writes it back, and Connect reads it again.
 * TestConnection logs the outcome and, on failure, moves to the next account. The constructor
 * turns the client's progress reports into calls of pump.
 */
#include "VendorFtp.h"

#include "FailureReasons.h"

namespace velk {

VendorFtp::VendorFtp(VendorSettings settings, FtpClient& client, LogFunction log,
                     std::function<void()> pump)
    : settings_(std::move(settings)), client_(client), log_(std::move(log)) {
    // The byte counts are ignored: each progress report only calls pump. The lambda owns the moved
    // pump, and a null pump makes progress reports do nothing.
    client_.onProgress = [pump = std::move(pump)](uint64_t, uint64_t) {
        if (pump)
            pump();
    };
}

std::string VendorFtp::UserFor(const std::string& name, int n) {
    // For example, UserFor("vendor", 3) gives "vendor3", while n == 0 leaves the name unchanged.
    return n == 0 ? name : name + std::to_string(n);
}

namespace {

// A stored number outside 0..5 (typed by hand) names no account: start again at 0.
int accountNumber(const std::string& stored) {
    // Only a single digit from '0' to '5' counts, so "", "7" and "12" all give 0.
    if (stored.size() != 1 || stored[0] < '0' || stored[0] > '5')
        return 0;
    return stored[0] - '0';
}

} // namespace

void VendorFtp::SelectFtpAccount(bool advance) {
    // A missing getter counts as "0". Example of advancing: stored "5" gives n = 5, ++n is 6,
    // which is not below kAccountCount, so n wraps to 0. Without advance the number is still
    // normalised and written back, so a stored "9" becomes "0".
    int n = accountNumber(settings_.ftpAccountIndex ? settings_.ftpAccountIndex() : "0");
    if (advance && ++n >= kAccountCount)
        n = 0;
    // A missing account getter gives an empty VendorAccount, so the user name is then just the
    // suffix, or empty for account 0.
    VendorAccount account = settings_.account ? settings_.account() : VendorAccount{};
    client_.user = UserFor(account.user, n);
    if (settings_.storeFtpAccountIndex)
        settings_.storeFtpAccountIndex(std::to_string(n));
}

bool VendorFtp::Connect() {
    // Any earlier session is dropped before the fields are changed, so the login below always uses
    // the fresh settings.
    client_.Disconnect();
    VendorAccount account = settings_.account ? settings_.account() : VendorAccount{};
    // The account name as it is now: it may have been set after the account was chosen.
    client_.user = UserFor(
        account.user, accountNumber(settings_.ftpAccountIndex ? settings_.ftpAccountIndex() : "0"));
    client_.host = account.host;
    client_.password = account.password;
    client_.port = port;
    // Passive mode is on unless a getter exists and returns false.
    client_.passive = !settings_.ftpPassive || settings_.ftpPassive();
    // FTPS is used only when a getter exists and returns true; otherwise plain FTP is used.
    const bool requireTls = settings_.requireTls && settings_.requireTls();
    client_.protocol = requireTls ? FtpClient::Protocol::Ftps : FtpClient::Protocol::Ftp;
    if (client_.Connect())
        return true;
    // A refusal for the connection's safety is told as such, not as a lost connection.
    if (client_.tlsRefusal() == FtpClient::TlsRefusal::NotOffered)
        log_("FTP сървърът на доставчика " + account.host +
                 " не предлага защитена връзка (TLS), а VENDOR/TLS=require: паролата не е "
                 "изпратена [" +
                 client_.lastError() + "]",
             kVendorTlsMissingCode, colours::Red);
    else if (client_.tlsRefusal() == FtpClient::TlsRefusal::Certificate)
        log_("Сертификатът на FTP сървъра на доставчика " + account.host +
                 " не е доверен; връзката е отказана [" + client_.lastError() + "]",
             kVendorCertificateCode, colours::Red);
    // Other failures are not logged here: callers read lastError themselves, as TestConnection
    // does.
    return false;
}

void VendorFtp::TestConnection() {
    if (Connect()) {
        log_("Успешна връзка с FTP", 39, colours::Black);
        client_.Disconnect();
        return;
    }
    // The reason is read from lastError before any disconnect below.
    const std::string why = ftpReason(client_.lastError()).text();
    if (client_.Connected())
        client_.Disconnect();
    log_("Неуспешна връзка с FTP! Опитайте отново – " + why, 40, colours::Red);
    // Only after a failure: the next Connect or test uses the next account's user name.
    SelectFtpAccount(true);
}

} // namespace velk
