#pragma once

#include "EventLog.h"

#include <cstdint>
#include <functional>
#include <string>

namespace velk {

using LogFunction = std::function<void(const std::string& text, int32_t code, Colour colour)>;

// The vendor's account: installation data without defaults.
struct VendorAccount {
    std::string host;
    std::string database;
    std::string user;
    std::string password; // plain, in memory only
    std::string webAddress;
};

// What the vendor connections read at the moment they connect: the account and
// the controls of the options page group " Актуализации: ".
struct VendorSettings {
    std::function<VendorAccount()> account;
    std::function<std::string()> sqlVersion; // list "Версия:", "4.XX" or "5.XX"
    std::function<std::string()> sqlPort;    // list "Порт:", "3306" or "3307"
    std::function<bool()> ftpPassive;        // "Пасивен FTP клиент"
    // FTP / USER: the number of the vendor FTP account in use.
    std::function<std::string()> ftpAccountIndex;
    std::function<void(const std::string&)> storeFtpAccountIndex;
    // VENDOR / TLS = require: no login to either server without TLS and a trusted certificate.
    std::function<bool()> requireTls;
};

inline constexpr int32_t kVendorTlsMissingCode = 235;
inline constexpr int32_t kVendorCertificateCode = 236;

} // namespace velk
