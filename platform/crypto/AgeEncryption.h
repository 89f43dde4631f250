#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Files encrypted to public keys in the age v1 format (X25519 recipients), so the owner's
// standard `age -d -i key` opens them and this machine never holds a key that could.
namespace velk::age {

// Plain text per payload chunk; memory stays at about two chunks whatever the file's size.
inline constexpr size_t kChunkSize = 64 * 1024;

// An X25519 recipient: the public key behind an "age1..." string.
struct Recipient {
    std::array<unsigned char, 32> publicKey{};
    std::string text; // as given, for messages
};

// Decodes one "age1..." string (Bech32, checksum checked); nullopt with the reason in *error.
std::optional<Recipient> parseRecipient(std::string_view text, std::string* error = nullptr);
// Recipients separated by commas, semicolons or white space; false with the reason (naming the
// string at fault) when one does not decode or none is given.
bool parseRecipients(std::string_view text, std::vector<Recipient>& out,
                     std::string* error = nullptr);

// Writes one age file through a sink: the header at the first write (or at finish), then the
// payload in 64 KiB chunks, each sealed as it fills, the last one marked final by finish().
class Encryptor {
public:
    // Receives the encrypted bytes in order; false stops the encryption (a full disk).
    using Sink = std::function<bool(const unsigned char* data, size_t size)>;

    // Throws std::invalid_argument without recipients or for a key no share can be agreed
    // with (a low-order point).
    Encryptor(const std::vector<Recipient>& recipients, Sink sink);
    ~Encryptor();
    Encryptor(const Encryptor&) = delete;
    Encryptor& operator=(const Encryptor&) = delete;

    // False when the sink refused; nothing more may be written then.
    bool write(const void* data, size_t size);
    // Seals the final chunk; the file is complete when this returns true.
    bool finish();

private:
    bool sealChunk(bool final);
    bool emit(const unsigned char* data, size_t size);

    Sink sink_;
    std::string header_; // written before the first chunk
    std::array<unsigned char, 32> payloadKey_{};
    std::array<unsigned char, 12> nonce_{}; // 11-byte counter, then the final flag
    std::vector<unsigned char> plain_;      // one chunk, plainSize_ of it filled
    size_t plainSize_ = 0;
    std::vector<unsigned char> sealed_;
    bool failed_ = false;
    bool finished_ = false;
};

// Encrypts the file at source into target: written under a temporary name beside it (mode
// 0600) that takes the target's name only when complete and on disk. progress(done, total)
// is called every megabyte; what it throws stops the work and removes the temporary. False
// with the reason in *error.
bool encryptFile(const std::string& source, const std::string& target,
                 const std::vector<Recipient>& recipients, std::string* error = nullptr,
                 const std::function<void(uint64_t done, uint64_t total)>& progress = {});

// HKDF-SHA-256 (RFC 5869) from HMAC-SHA-256; at most 255 * 32 bytes.
std::vector<unsigned char> hkdfSha256(const std::vector<unsigned char>& secret,
                                      const std::vector<unsigned char>& salt, std::string_view info,
                                      size_t length);

} // namespace velk::age
