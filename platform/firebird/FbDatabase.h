#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <ibase.h>

namespace velk::fb {

// What goes into the attachment's parameter block. Empty strings are left out.
struct ConnectParams {
    std::string userName;
    std::string password;
    std::string roleName;
    std::string lcCtype; // connection character set
    // Database triggers (ON CONNECT, ON DISCONNECT, transaction triggers)
    // do not fire for this attachment; the server allows it to SYSDBA and
    // the database's owner only.
    bool noDbTriggers = false;
};

// Parameters for creating a new database file.
struct CreateParams {
    std::string userName;
    std::string password;
    int pageSize = 0;    // 0: the server's default
    std::string charSet; // default character set; empty: NONE
};

// One attachment. A plain file path opens the database in-process (embedded);
// "host:path" or "host/port:path" goes through a server.
class Database {
public:
    Database() = default;
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    std::string databaseName;
    ConnectParams params;
    int sqlDialect = 3; // dialect used for statements prepared on this attachment

    void connect();
    void disconnect();
    // Attaches with other parameters, then detaches the current attachment.
    // On failure the current attachment and parameters stay as they were.
    void reattach(const ConnectParams& with);
    bool connected() const { return handle_ != 0; }

    // Creates the file databaseName and leaves this object attached to it.
    void create(const CreateParams& create);

    // Database information items (isc_info_*). Integers come back as the server
    // sends them; nullopt when the server does not answer the item.
    std::optional<std::int64_t> infoInteger(char item) const;
    std::string infoVersion() const;                       // isc_info_version, first text
    std::optional<std::string> infoBytes(char item) const; // raw answer data

    isc_db_handle* handle() { return &handle_; }
    // Changes with every new attachment; statements prepared on an earlier
    // one must be prepared again.
    std::uint64_t attachmentSerial() const { return serial_; }

private:
    isc_db_handle attach(const ConnectParams& with) const;

    isc_db_handle handle_ = 0;
    std::uint64_t serial_ = 0;
};

} // namespace velk::fb
