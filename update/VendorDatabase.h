#pragma once

#include "MySqlConnection.h"
#include "SystemFormats.h"
#include "VendorSettings.h"

#include <optional>

namespace velk {

// The one connection of the program to the vendor's MySQL database (the message
// feed and the reachability check of the update check). Every connect reads the
// settings afresh: client generation, port and the account of the minute.
class VendorDatabase {
public:
    // What the open connection is for; shown in the status label.
    enum Purpose { NoPurpose = 0, UpdateCheck = 2, TestButton = 3 };

    VendorDatabase(VendorSettings settings, const Clock& clock, LogFunction log);

    // The newer client generation ("5.XX") picks the port from the list and sets the
    // names of the connection; the older one ("4.XX") always uses 3306.
    static bool IsNewGeneration(const std::string& version);
    static int PortFor(const std::string& version, const std::string& portItem);
    // The vendor account name at odd minutes, the name followed by "2" at even ones.
    static std::string AccountFor(const std::string& name, const DateTime& now);

    // The parameters the next connect will use.
    MySqlParams Parameters() const;
    // Disconnects, then connects with fresh parameters; with "5.XX" runs "SET NAMES utf8mb4",
    // or "SET NAMES utf8" where the server does not know it (a failure of that is ignored).
    // A failed connect leaves the purpose at 0.
    bool Connect();
    void Disconnect();
    bool Connected() const { return connection_.Connected(); }

    int purpose() const { return purpose_; }
    void setPurpose(int purpose) { purpose_ = purpose; }
    // The purpose of the open connection, nullopt when none is open (the status label).
    std::optional<int> statusMarker() const;

    // The "Тест" image beside "Порт:": codes 41 and 42.
    void TestConnection();

    MySqlConnection& connection() { return connection_; }
    const std::string& lastError() const { return connection_.lastError(); }

    // Where the server's ports 3306 and 3307 really listen: the same numbers, except where a
    // test or a tunnel puts them elsewhere.
    std::function<int(int)> portMap;
    // Extra certificate authority to trust for TLS; empty = the system's.
    std::string caFile;

private:
    VendorSettings settings_;
    const Clock& clock_;
    LogFunction log_;
    MySqlConnection connection_;
    int purpose_ = NoPurpose;
};

} // namespace velk
