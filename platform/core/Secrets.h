#pragma once

#include <optional>
#include <string>

namespace velk {

// Protects secrets (passwords, access codes) stored in settings files with a
// secret key kept in a per-user file readable only by its owner.
class SecretBox {
public:
    // keyFile: where the key lives; created with mode 0600 on first use.
    explicit SecretBox(std::string keyFile);

    // The default per-user key file: $XDG_CONFIG_HOME/velkora/secret.key
    // (or ~/.config/velkora/secret.key, the account's home folder when HOME is
    // not set; throws when even that is unknown).
    static std::string defaultKeyFile();

    // Stored form of a secret: "enc1:" + base64(nonce + ciphertext). Empty stays empty.
    std::string protect(const std::string& plain) const;
    // Plain text of a stored value. A value without the prefix is a plain value
    // from an older file and is returned as it is; nullopt when a protected
    // value does not decrypt (another user's key, damaged text).
    std::optional<std::string> unprotect(const std::string& stored) const;

    static bool isProtected(const std::string& stored);

private:
    std::string loadOrCreateKey() const;
    std::string keyFile_;
};

} // namespace velk
