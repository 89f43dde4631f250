/*
 * Encrypts the secrets kept in settings with libsodium's secretbox under a key held in a per-user
 * file. protect and unprotect both get the key from loadOrCreateKey, which reads the key file or
 * creates and publishes a new one. protect puts a random nonce before the sealed text,
 * base64-encodes the whole and adds the "enc1:" prefix; unprotect undoes each step and turns every
 * failure into nullopt. defaultKeyFile chooses the key's path from XDG_CONFIG_HOME, then HOME,
 * then the user database.
 */
#include "Secrets.h"

#include "IniFile.h"
#include "SystemErrors.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sodium.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace velk {

namespace {

// Marks a stored value as protected; isProtected tests for it and unprotect strips it, and a value
// that does not start with it is taken as plain text.
constexpr const char* kPrefix = "enc1:";

// The home folder of the account that runs the program, from the user database: a service
// may be started without HOME, and a shared folder such as /tmp would let another user put a
// key of their own in place of ours.
std::string accountHome() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system sets no size, and then 16384 bytes are used; a buffer that
    // is too small makes getpwuid_r fail, which throws below.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir || !*found->pw_dir)
        throw std::runtime_error("The home folder of this account is unknown; set HOME");
    return found->pw_dir;
}

void ensureSodium() {
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot be initialised");
}

} // namespace

SecretBox::SecretBox(std::string keyFile) : keyFile_(std::move(keyFile)) {}

std::string SecretBox::defaultKeyFile() {
    std::string base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.config";
    else
        base = accountHome() + "/.config";
    // For example, XDG_CONFIG_HOME=/x gives /x/velkora/secret.key.
    return base + "/velkora/secret.key";
}

bool SecretBox::isProtected(const std::string& stored) {
    // An rfind that starts at position 0 only matches at the start, so this is a prefix test.
    return stored.rfind(kPrefix, 0) == 0;
}

std::string SecretBox::loadOrCreateKey() const {
    ensureSodium();
    std::string key;
    bool exists = readWholeFile(keyFile_, key);
    // Only a file of exactly crypto_secretbox_KEYBYTES bytes counts as the key.
    if (exists && key.size() == crypto_secretbox_KEYBYTES)
        return key;
    // A non-empty file of any other length throws and is never overwritten. Only a missing or
    // empty file goes on to get a new key.
    if (!key.empty())
        throw std::runtime_error("Файлът с ключа за защита " + keyFile_ + " е повреден");
    std::error_code ec;
    // Folders that already exist are not an error here.
    std::filesystem::create_directories(std::filesystem::path(keyFile_).parent_path(), ec);
    if (ec)
        throw std::runtime_error(cannotWriteText(keyFile_, ec.value()));
    key.resize(crypto_secretbox_KEYBYTES);
    crypto_secretbox_keygen(reinterpret_cast<unsigned char*>(key.data()));
    // Written beside its place and published whole, so no reader ever sees a part of it.
    std::string tmp = keyFile_ + ".XXXXXX";
    // mkstemp replaces the XXXXXX inside tmp, so tmp then names the file it created.
    int fd = mkstemp(tmp.data());
    if (fd < 0)
        throw std::runtime_error(cannotWriteText(keyFile_, errno));
    // The mode is set to 0600 before the key is written, so the key bytes are never in a file with
    // a wider mode.
    bool ok = fchmod(fd, 0600) == 0 &&
              ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) &&
              fsync(fd) == 0;
    // errno is saved before close, which can change it.
    int err = errno;
    ::close(fd);
    if (ok) {
        // An empty key file protected nothing: it is replaced. Otherwise link() publishes only
        // when no other process created the key meanwhile; then theirs is used.
        ok = exists ? std::rename(tmp.c_str(), keyFile_.c_str()) == 0
                    : ::link(tmp.c_str(), keyFile_.c_str()) == 0 || errno == EEXIST;
        err = errno;
    }
    ::unlink(tmp.c_str());
    std::string published;
    // The file is read back, so when another process won the link, its key is returned and not the
    // one made here.
    if (!ok || !readWholeFile(keyFile_, published) || published.size() != crypto_secretbox_KEYBYTES)
        throw std::runtime_error(cannotWriteText(keyFile_, err));
    return published;
}

std::string SecretBox::protect(const std::string& plain) const {
    if (plain.empty())
        return {};
    std::string key = loadOrCreateKey();
    // Layout: nonce first, then what crypto_secretbox_easy writes, which is MAC plus ciphertext
    // (MACBYTES + plain.size() bytes).
    std::string box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(box.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                          reinterpret_cast<const unsigned char*>(key.data()));
    // The encoded length includes a terminating NUL, which the resize below cuts off.
    std::string b64(sodium_base64_encoded_len(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(b64.data(), b64.size(), reinterpret_cast<const unsigned char*>(box.data()),
                      box.size(), sodium_base64_VARIANT_ORIGINAL);
    b64.resize(std::strlen(b64.c_str()));
    return kPrefix + b64;
}

std::optional<std::string> SecretBox::unprotect(const std::string& stored) const {
    if (!isProtected(stored))
        return stored;
    ensureSodium();
    std::string b64 = stored.substr(std::strlen(kPrefix));
    // Decoded bytes are never more than the base64 characters, so b64.size() bytes are enough.
    std::string box(b64.size(), '\0');
    size_t len = 0;
    // Text shorter than a nonce plus a MAC cannot hold a box; an empty plaintext would be exactly
    // that length.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(box.data()), box.size(), b64.c_str(),
                          b64.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return std::nullopt;
    std::string key;
    try {
        // A missing key file makes a new key here, and the open below then fails with it.
        key = loadOrCreateKey();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const auto* nonce = reinterpret_cast<const unsigned char*>(box.data());
    std::string plain(len - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    // The MAC is checked before anything is accepted, so a wrong key or any changed byte gives
    // nullopt.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                   nonce + crypto_secretbox_NONCEBYTES,
                                   len - crypto_secretbox_NONCEBYTES, nonce,
                                   reinterpret_cast<const unsigned char*>(key.data())) != 0)
        return std::nullopt;
    return plain;
}

} // namespace velk
