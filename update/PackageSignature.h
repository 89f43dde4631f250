#pragma once

#include "SystemFormats.h"
#include "VendorSettings.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velk {

// Update packages are signed through a small statement about them: the application, the date,
// the file name, the size and the SHA-256 of the bytes, in a fixed text form. The vendor signs
// the statement (Ed25519, libsodium); the ".sig" beside the package holds the statement and the
// signature:
//
//   velkora-package-statement 1
//   application: ABC
//   date: 07.03.2027
//   file: ABC07032027.vlu
//   size: 1048576
//   sha256: <64 lower-case hex digits>
//   signature: <base64 Ed25519 signature of the six lines above, each ending in "\n">
//
// So a package cannot be renamed to a newer date or to another application, nor its bytes
// replaced, without the signature failing. Keys and signatures travel as base64 text.
struct SigningKeys {
    std::string publicKey; // base64, the setting VENDOR / SIGNING_KEY
    std::string secretKey; // base64, kept by the vendor alone
};

SigningKeys GenerateSigningKeys();
// Whether the text is a public key as keygen gives it (base64 of an Ed25519 public key).
bool IsSigningPublicKey(const std::string& text);

// The largest ".sig" that is downloaded or read; a statement takes about 300 bytes.
inline constexpr uintmax_t kMaxSignatureFileBytes = 4096;

struct PackageStatement {
    std::string application; // the archive name the package's name starts with
    std::string date;        // "dd.MM.yyyy", the date the package's name carries
    std::string file;        // the package's file name
    uint64_t size = 0;
    std::string sha256; // lower-case hex of the package's bytes
};

// The statement a package file's name and bytes make: the name must be
// <application><DDMMYYYY>.vlu with a real date. nullopt with why otherwise.
std::optional<PackageStatement> DescribePackage(const std::string& path, std::string* why);
// The signed lines of a statement, exactly as they stand in the ".sig".
std::string StatementText(const PackageStatement& statement);
// The whole ".sig" of a package (statement and signature); nullopt with why when the package's
// name has not the form above, the file cannot be read or the key is no secret key.
std::optional<std::string> SignPackage(const std::string& path, const std::string& secretKey,
                                       std::string* why);

enum class SignatureVerdict {
    Good,
    NoKey,    // no VENDOR / SIGNING_KEY: nothing can be checked
    OldForm,  // a signature of the bytes alone, as earlier versions wrote it
    Damaged,  // no statement in the fixed form
    Forged,   // the signature does not verify with the key
    Mismatch, // a field disagrees with the name, the application or the bytes
    NotNewer, // the statement's date is not after the last update
};

struct SignatureCheck {
    SignatureVerdict verdict = SignatureVerdict::Damaged;
    std::string why;            // the reason, in English, for the log's brackets
    PackageStatement statement; // as read, once the signature verified
    bool good() const { return verdict == SignatureVerdict::Good; }
};

// What the package must be besides what its own name says.
struct PackageExpectation {
    std::string fileName;               // the name it is installed under; empty: the path's
    std::string application;            // the registered archive name; empty: not compared
    std::optional<DateTime> lastUpdate; // the statement's date must be later; none: no rule
};

// Checks the ".sig" text of the package at packagePath: the signature first, then every field
// against the file name, the expected application, the bytes and the last update.
SignatureCheck CheckPackageSignature(const std::string& packagePath,
                                     const std::string& signatureText, const std::string& publicKey,
                                     const PackageExpectation& expect);

inline constexpr int32_t kUnsignedPackageCode = 202;
inline constexpr int32_t kOldFormSignatureCode = 230;
inline constexpr int32_t kNoSigningKeyCode = 231;
inline constexpr int32_t kRollbackRefusedCode = 232;

// The log line (code 202) of a package refused for its signature.
std::string UnsignedPackageText(const std::string& applicationName);
// The line of a package that cannot be checked because no key is set (code 231).
std::string NoSigningKeyText(const std::string& applicationName);
// Logs why a package was refused, with the code of each kind (202, 230, 231, 232).
void LogRefusedSignature(const SignatureCheck& check, const std::string& applicationName,
                         const LogFunction& log);

} // namespace velk
