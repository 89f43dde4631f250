#pragma once

#include "FtpClient.h"
#include "VendorSettings.h"

namespace velk {

// The update FTP client on the vendor's server: six accounts taking turns
// (the vendor account name, then the name followed by 1 to 5), passive mode
// from the options page, the window kept alive during transfers.
class VendorFtp {
public:
    static constexpr int kAccountCount = 6;

    VendorFtp(VendorSettings settings, FtpClient& client, LogFunction log,
              std::function<void()> pump);

    // The user name of account n: the name alone for 0, else the name followed by n.
    static std::string UserFor(const std::string& name, int n);

    // Applies the stored account number (FTP / USER, "0" when missing); with advance the
    // next one is taken (after 5 comes 0). The number is written back.
    void SelectFtpAccount(bool advance);
    // Disconnects, takes passive mode from the check box, connects and logs in.
    bool Connect();
    void Disconnect() { client_.Disconnect(); }
    bool Connected() const { return client_.Connected(); }

    // The "Тест" image beside "FTP:": codes 39 and 40.
    void TestConnection();

    FtpClient& client() { return client_; }
    // The server's control port; 21 except in tests.
    int port = 21;

private:
    VendorSettings settings_;
    FtpClient& client_;
    LogFunction log_;
};

} // namespace velk
