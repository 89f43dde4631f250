/*
 * Builds the parameters for the vendor's MySQL connection from settings read afresh on every call,
 * connects with them, and runs the test-button check. Parameters combines the account, the user
 * name for the current minute, the port for the client generation and an optional port remapping.
 * Connect always disconnects first, and Disconnect resets the purpose to NoPurpose.
 */
#include "VendorDatabase.h"

#include "FailureReasons.h"

namespace velk {

namespace {

// An unset setting reads as an empty string; for the version that holds no '5', so it counts as
// the older generation and gets port 3306.
std::string read(const std::function<std::string()>& f) {
    return f ? f() : std::string();
}

} // namespace

VendorDatabase::VendorDatabase(VendorSettings settings, const Clock& clock, LogFunction log)
    : settings_(std::move(settings)), clock_(clock), log_(std::move(log)) {}

bool VendorDatabase::IsNewGeneration(const std::string& version) {
    // A '5' anywhere in the text counts: "5.7" is the new generation, "4.1" is not.
    return version.find('5') != std::string::npos;
}

int VendorDatabase::PortFor(const std::string& version, const std::string& portItem) {
    if (IsNewGeneration(version) && portItem == "3307")
        return 3307;
    return 3306;
}

std::string VendorDatabase::AccountFor(const std::string& name, const DateTime& now) {
    // Minute 7 gives the name unchanged; minutes 8 and 0, being even, give the name followed by
    // "2".
    return now.minute % 2 == 1 ? name : name + "2";
}

MySqlParams VendorDatabase::Parameters() const {
    // Without an account hook, the host, database, user and password come from a
    // default-constructed account.
    VendorAccount account = settings_.account ? settings_.account() : VendorAccount{};
    MySqlParams p;
    p.host = account.host;
    p.database = account.database;
    p.user = AccountFor(account.user, clock_.now());
    p.password = account.password;
    p.port = PortFor(read(settings_.sqlVersion), read(settings_.sqlPort));
    // The remapping applies after PortFor, so it only ever receives 3306 or 3307.
    if (portMap)
        p.port = portMap(p.port);
    p.caFile = caFile;
    p.requireTls = settings_.requireTls && settings_.requireTls();
    return p;
}

bool VendorDatabase::Connect() {
    // Dropping any open connection also clears the purpose, so a failed connect leaves it at
    // NoPurpose.
    Disconnect();
    bool newGeneration = IsNewGeneration(read(settings_.sqlVersion));
    const MySqlParams params = Parameters();
    if (!connection_.Connect(params)) {
        // A refusal for the connection's safety is told as such, not as a lost connection.
        if (connection_.tlsRefusal() == MySqlConnection::TlsRefusal::NotOffered && log_)
            log_("Сървърът за данни на доставчика " + params.host +
                     " не предлага защитена връзка (TLS), а VENDOR/TLS=require: паролата не е "
                     "изпратена [" +
                     connection_.lastError() + "]",
                 kVendorTlsMissingCode, colours::Red);
        else if (connection_.tlsRefusal() == MySqlConnection::TlsRefusal::Certificate && log_)
            log_("Сертификатът на сървъра за данни на доставчика " + params.host +
                     " не е доверен; връзката е отказана [" + connection_.lastError() + "]",
                 kVendorCertificateCode, colours::Red);
        return false;
    }
    // 4-byte characters (an emoji in a message) need utf8mb4; a server too old to know it
    // gets utf8, and one that knows neither serves all the same.
    if (newGeneration && !connection_.Execute("SET NAMES utf8mb4"))
        connection_.Execute("SET NAMES utf8");
    return true;
}

void VendorDatabase::Disconnect() {
    connection_.Disconnect();
    purpose_ = NoPurpose;
}

std::optional<int> VendorDatabase::statusMarker() const {
    if (!Connected())
        return std::nullopt;
    return purpose_;
}

void VendorDatabase::TestConnection() {
    Disconnect();
    std::string web = settings_.account ? settings_.account().webAddress : std::string();
    if (Connect()) {
        purpose_ = TestButton;
        log_("Успешна връзка с " + web, 41, colours::Black);
        // Both outcomes end disconnected, so the test never leaves a connection open with the
        // TestButton purpose.
        Disconnect();
        return;
    }
    log_("Неуспешна връзка с " + web + " – " +
             mysqlReason(connection_.lastErrorCode(), connection_.lastError()).text(),
         42, colours::Red);
    Disconnect();
}

} // namespace velk
