#pragma once

#include <optional>
#include <string>

namespace velk {

// Ed25519 signatures of update packages (libsodium, the pre-hashed form, so a package of any
// size is read in pieces). Keys and signatures travel as base64 text.
struct SigningKeys {
    std::string publicKey; // base64, the setting VENDOR / SIGNING_KEY
    std::string secretKey; // base64, kept by the vendor alone
};

SigningKeys GenerateSigningKeys();
// The signature of a file as base64 text; nullopt when the file or the key cannot be read.
std::optional<std::string> SignFile(const std::string& path, const std::string& secretKey);
// Whether the text is a public key as keygen gives it (base64 of an Ed25519 public key).
bool IsSigningPublicKey(const std::string& text);
// True when signature (base64, as in the ".sig" file) is the publisher's signature of the
// file; why tells otherwise.
bool VerifyFileSignature(const std::string& path, const std::string& signature,
                         const std::string& publicKey, std::string* why = nullptr);

// The log line (code 202) of a package refused for its signature.
std::string UnsignedPackageText(const std::string& applicationName);

} // namespace velk
