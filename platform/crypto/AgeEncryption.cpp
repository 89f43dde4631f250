/*
 * Encrypts files in the age v1 format to X25519 public keys with libsodium. Recipients are decoded
 * from their Bech32 "age1..." text. The Encryptor constructor draws a random file key and wraps it
 * once per recipient under a key agreed with a fresh ephemeral scalar. It then authenticates the
 * header with a key derived from the file key and derives the payload key from a random nonce
 * written after the header. After construction write() may be called any number of times and
 * finish() once; encryptFile drives this from a source file into a temporary that is renamed over
 * the target.
 */
#include "AgeEncryption.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sodium.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace velk::age {

namespace {

constexpr size_t kFileKeySize = 16;
constexpr size_t kTagSize = crypto_aead_chacha20poly1305_ietf_ABYTES;
// Random salt of the payload key, written raw right after the header's MAC line.
constexpr size_t kPayloadNonceSize = 16;
// Header lines of a stanza body break after this many base64 characters.
constexpr size_t kColumns = 64;
constexpr std::string_view kBech32Alphabet = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";

// sodium_init returns 1 when already started, so calling it before each use is harmless; only a
// negative result is a failure.
void initSodium() {
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot start");
}

std::string base64(const unsigned char* data, size_t size) {
    std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL_NO_PADDING),
                    '\0');
    sodium_bin2base64(out.data(), out.size(), data, size,
                      sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
    // The reported length counts the terminating NUL, which strlen trims off; 32 bytes give 43
    // characters, as no padding is written.
    out.resize(std::strlen(out.c_str()));
    return out;
}

// A stanza's body: full lines of 64 characters, then a shorter (possibly empty) last line.
std::string wrappedBase64(const unsigned char* data, size_t size) {
    std::string text = base64(data, size);
    std::string out;
    size_t pos = 0;
    // A text whose length is a multiple of 64 ends with an empty line; a 32-byte stanza body is 43
    // characters and so one line.
    for (; text.size() - pos >= kColumns; pos += kColumns)
        out += text.substr(pos, kColumns) + "\n";
    return out + text.substr(pos) + "\n";
}

// Each 5-bit value shifts into a 30-bit register and the five bits pushed out choose which
// generator constants are mixed back in; a string whose values, checksum included, give 1 is
// intact.
uint32_t bech32Polymod(const std::vector<uint8_t>& values) {
    static constexpr uint32_t kGenerator[] = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd,
                                              0x2a1462b3};
    uint32_t chk = 1;
    for (uint8_t v : values) {
        uint32_t top = chk >> 25;
        chk = ((chk & 0x1ffffff) << 5) ^ v;
        for (int i = 0; i < 5; ++i)
            if ((top >> i) & 1)
                chk ^= kGenerator[i];
    }
    return chk;
}

bool fail(std::string* error, std::string why) {
    if (error)
        *error = std::move(why);
    return false;
}

} // namespace

std::vector<unsigned char> hkdfSha256(const std::vector<unsigned char>& secret,
                                      const std::vector<unsigned char>& salt, std::string_view info,
                                      size_t length) {
    constexpr size_t kHash = crypto_auth_hmacsha256_BYTES;
    // The expand counter is one byte, so 255 blocks of 32 bytes are the most it can give.
    if (length > 255 * kHash)
        throw std::invalid_argument("HKDF output too long");
    initSodium();
    // Extract: an empty salt is a key of zeros, which HMAC's padding gives by itself.
    unsigned char prk[kHash];
    crypto_auth_hmacsha256_state st;
    crypto_auth_hmacsha256_init(&st, salt.data(), salt.size());
    crypto_auth_hmacsha256_update(&st, secret.data(), secret.size());
    crypto_auth_hmacsha256_final(&st, prk);
    // Expand: T(i) = HMAC(PRK, T(i-1) | info | i).
    std::vector<unsigned char> out;
    unsigned char block[kHash];
    // A length of 40 takes T(1) whole and 8 bytes of T(2); a length of 0 runs no round and returns
    // an empty vector.
    for (unsigned char i = 1; out.size() < length; ++i) {
        crypto_auth_hmacsha256_init(&st, prk, sizeof prk);
        if (i > 1)
            crypto_auth_hmacsha256_update(&st, block, sizeof block);
        crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(info.data()),
                                      info.size());
        crypto_auth_hmacsha256_update(&st, &i, 1);
        crypto_auth_hmacsha256_final(&st, block);
        out.insert(out.end(), block, block + std::min(kHash, length - out.size()));
    }
    sodium_memzero(prk, sizeof prk);
    sodium_memzero(block, sizeof block);
    sodium_memzero(&st, sizeof st);
    return out;
}

std::optional<Recipient> parseRecipient(std::string_view text, std::string* error) {
    auto refuse = [&](const std::string& why) -> std::optional<Recipient> {
        fail(error, "\"" + std::string(text) + "\": " + why);
        return std::nullopt;
    };
    // A key may be all upper or all lower case; it is checked in lower case while r.text keeps the
    // spelling given.
    std::string lower(text);
    bool hasLower = false, hasUpper = false;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            hasUpper = true;
            c = static_cast<char>(c - 'A' + 'a');
        } else if (c >= 'a' && c <= 'z') {
            hasLower = true;
        }
    }
    if (hasLower && hasUpper)
        return refuse("mixed case");
    if (lower.rfind("age1", 0) != 0)
        return refuse("not an age public key (age1...)");
    // The human-readable part "age" enters the checksum as the high three bits of each character,
    // a zero, then the low five bits.
    std::vector<uint8_t> values;
    for (char hrp : std::string_view("age"))
        values.push_back(static_cast<uint8_t>(hrp >> 5));
    values.push_back(0);
    for (char hrp : std::string_view("age"))
        values.push_back(static_cast<uint8_t>(hrp & 31));
    std::vector<uint8_t> data;
    for (char c : lower.substr(4)) {
        size_t v = kBech32Alphabet.find(c);
        if (v == std::string_view::npos)
            return refuse("invalid character");
        data.push_back(static_cast<uint8_t>(v));
    }
    if (data.size() < 6)
        return refuse("too short");
    values.insert(values.end(), data.begin(), data.end());
    if (bech32Polymod(values) != 1)
        return refuse("checksum does not match (a mistyped key)");
    // The last six values are the checksum and carry none of the key.
    data.resize(data.size() - 6);
    // Five-bit groups back to bytes; the padding left over must be short and zero.
    Recipient r;
    size_t got = 0;
    uint32_t acc = 0;
    int bits = 0;
    // A byte is taken whenever eight bits wait: a 32-byte key is 52 values, 260 bits, leaving 4
    // bits that must be zero; five or more left over would be a whole unused value.
    for (uint8_t v : data) {
        acc = (acc << 5) | v;
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            if (got == r.publicKey.size())
                return refuse("wrong length");
            r.publicKey[got++] = static_cast<unsigned char>((acc >> bits) & 0xff);
        }
    }
    if (got != r.publicKey.size() || bits >= 5 || (acc & ((1u << bits) - 1)) != 0)
        return refuse("wrong length");
    r.text = std::string(text);
    return r;
}

bool parseRecipients(std::string_view text, std::vector<Recipient>& out, std::string* error) {
    out.clear();
    size_t pos = 0;
    while (pos < text.size()) {
        size_t start = text.find_first_not_of(",; \t\r\n", pos);
        if (start == std::string_view::npos)
            break;
        size_t end = text.find_first_of(",; \t\r\n", start);
        std::string_view one =
            text.substr(start, end == std::string_view::npos ? end : end - start);
        auto r = parseRecipient(one, error);
        // One bad string discards the keys already read, so out is either complete or empty.
        if (!r) {
            out.clear();
            return false;
        }
        out.push_back(*r);
        pos = end == std::string_view::npos ? text.size() : end;
    }
    if (out.empty())
        return fail(error, "no recipient given");
    return true;
}

Encryptor::Encryptor(const std::vector<Recipient>& recipients, Sink sink) : sink_(std::move(sink)) {
    if (recipients.empty())
        throw std::invalid_argument("no recipient");
    initSodium();
    std::vector<unsigned char> fileKey(kFileKeySize);
    randombytes_buf(fileKey.data(), fileKey.size());
    std::string header = "age-encryption.org/v1\n";
    for (const Recipient& r : recipients) {
        unsigned char ephemeral[crypto_scalarmult_SCALARBYTES];
        unsigned char share[crypto_scalarmult_BYTES];
        std::vector<unsigned char> shared(crypto_scalarmult_BYTES);
        randombytes_buf(ephemeral, sizeof ephemeral);
        // share is the ephemeral public key written in the stanza; shared is the agreed secret
        // that the recipient's private key can compute from share.
        crypto_scalarmult_base(share, ephemeral);
        // An all-zero result (a low-order point) would make the wrap key public.
        bool agreed = crypto_scalarmult(shared.data(), ephemeral, r.publicKey.data()) == 0;
        sodium_memzero(ephemeral, sizeof ephemeral);
        if (!agreed) {
            sodium_memzero(fileKey.data(), fileKey.size());
            throw std::invalid_argument("unusable public key " + r.text);
        }
        // The HKDF salt is the ephemeral public key followed by the recipient's.
        std::vector<unsigned char> salt(share, share + sizeof share);
        salt.insert(salt.end(), r.publicKey.begin(), r.publicKey.end());
        std::vector<unsigned char> wrapKey =
            hkdfSha256(shared, salt, "age-encryption.org/v1/X25519", 32);
        sodium_memzero(shared.data(), shared.size());
        unsigned char body[kFileKeySize + kTagSize];
        const unsigned char zeroNonce[crypto_aead_chacha20poly1305_ietf_NPUBBYTES] = {};
        // Seals the 16-byte file key into 32 bytes with its tag; the zero nonce is used once per
        // wrap key, as each comes from a fresh ephemeral scalar.
        crypto_aead_chacha20poly1305_ietf_encrypt(body, nullptr, fileKey.data(), fileKey.size(),
                                                  nullptr, 0, nullptr, zeroNonce, wrapKey.data());
        sodium_memzero(wrapKey.data(), wrapKey.size());
        header += "-> X25519 " + base64(share, sizeof share) + "\n";
        header += wrappedBase64(body, sizeof body);
    }
    // The MAC covers the header up to and including "---".
    header += "---";
    // An empty salt is passed; the MAC covers the header bytes exactly as they will be written.
    std::vector<unsigned char> macKey = hkdfSha256(fileKey, {}, "header", 32);
    unsigned char mac[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256_state st;
    crypto_auth_hmacsha256_init(&st, macKey.data(), macKey.size());
    crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(header.data()),
                                  header.size());
    crypto_auth_hmacsha256_final(&st, mac);
    sodium_memzero(macKey.data(), macKey.size());
    // The MAC ends the "---" line and the 16 raw nonce bytes follow the newline, ahead of the
    // first chunk.
    header += " " + base64(mac, sizeof mac) + "\n";
    std::vector<unsigned char> payloadNonce(kPayloadNonceSize);
    randombytes_buf(payloadNonce.data(), payloadNonce.size());
    header.append(payloadNonce.begin(), payloadNonce.end());
    std::vector<unsigned char> payloadKey = hkdfSha256(fileKey, payloadNonce, "payload", 32);
    std::copy(payloadKey.begin(), payloadKey.end(), payloadKey_.begin());
    sodium_memzero(payloadKey.data(), payloadKey.size());
    sodium_memzero(fileKey.data(), fileKey.size());
    header_ = std::move(header);
    // One plain chunk and its sealed form, sized here and reused by every chunk.
    plain_.resize(kChunkSize);
    sealed_.resize(kChunkSize + kTagSize);
}

Encryptor::~Encryptor() {
    sodium_memzero(payloadKey_.data(), payloadKey_.size());
    sodium_memzero(plain_.data(), plain_.size());
}

bool Encryptor::emit(const unsigned char* data, size_t size) {
    // The header is moved out and cleared first, so it is sent at most once even when the sink
    // refuses it.
    if (!header_.empty()) {
        std::string header = std::move(header_);
        header_.clear();
        if (!sink_(reinterpret_cast<const unsigned char*>(header.data()), header.size()))
            return false;
    }
    return size == 0 || sink_(data, size);
}

bool Encryptor::sealChunk(bool final) {
    // Byte 11 is 1 only for the chunk finish() seals.
    nonce_[11] = final ? 1 : 0;
    unsigned long long sealedSize = 0;
    crypto_aead_chacha20poly1305_ietf_encrypt(sealed_.data(), &sealedSize, plain_.data(),
                                              plainSize_, nullptr, 0, nullptr, nonce_.data(),
                                              payloadKey_.data());
    // The buffer is emptied before emit, and the counter then adds one with carry from byte 10
    // towards byte 0: ...00 FF becomes ...01 00.
    plainSize_ = 0;
    // The 11-byte big-endian chunk counter; 2^88 chunks are never reached.
    for (int i = 10; i >= 0 && ++nonce_[static_cast<size_t>(i)] == 0; --i) {
    }
    if (!emit(sealed_.data(), static_cast<size_t>(sealedSize)))
        failed_ = true;
    return !failed_;
}

bool Encryptor::write(const void* data, size_t size) {
    if (failed_ || finished_)
        return false;
    auto* in = static_cast<const unsigned char*>(data);
    while (size > 0) {
        // A full chunk is sealed only once more data shows it is not the last one.
        if (plainSize_ == kChunkSize && !sealChunk(false))
            return false;
        // A full chunk waits until more bytes come, so exactly 65,536 bytes end as one final chunk
        // from finish(), while 65,537 give a full non-final chunk and a final chunk of 1 byte.
        size_t n = std::min(size, kChunkSize - plainSize_);
        std::memcpy(plain_.data() + plainSize_, in, n);
        plainSize_ += n;
        in += n;
        size -= n;
    }
    return true;
}

bool Encryptor::finish() {
    if (failed_ || finished_)
        return false;
    // Set before sealing, so a second finish() returns false; an empty input still seals one final
    // chunk of 16 tag bytes.
    finished_ = true;
    return sealChunk(true);
}

namespace {

// Removes the temporary unless the file took its final name.
struct Temporary {
    std::string path;
    int fd = -1;
    bool kept = false;
    // path is empty when no temporary was created, so nothing is unlinked then.
    ~Temporary() {
        if (fd >= 0)
            close(fd);
        if (!kept && !path.empty())
            unlink(path.c_str());
    }
};

// Must follow the failing call directly, before anything else can change errno.
std::string systemReason() {
    return std::strerror(errno);
}

} // namespace

bool encryptFile(const std::string& source, const std::string& target,
                 const std::vector<Recipient>& recipients, std::string* error,
                 const std::function<void(uint64_t done, uint64_t total)>& progress) {
    int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return fail(error, "cannot open " + source + " (" + systemReason() + ")");
    struct InFile {
        int fd;
        ~InFile() { close(fd); }
    } inFile{in};
    // The size only serves as progress's total; reading runs until read returns 0.
    struct stat st {};
    if (fstat(in, &st) != 0)
        return fail(error, "cannot read " + source + " (" + systemReason() + ")");
    Temporary tmp;
    // The same end as an archive's temporary, so a killed run's leftover is recognised.
    tmp.path = target + ".XXXXXX";
    // mkostemp replaces the X's with a unique suffix and creates the file with mode 0600.
    tmp.fd = mkostemp(tmp.path.data(), O_CLOEXEC);
    if (tmp.fd < 0) {
        // Cleared so Temporary does not unlink the pattern name.
        tmp.path.clear();
        return fail(error, "cannot write " + target + " (" + systemReason() + ")");
    }
    std::string writeError;
    // Retries after a signal and continues after a short write; an error or a write of 0 records
    // the reason that the encryptor failures below report.
    auto sink = [&](const unsigned char* data, size_t size) {
        while (size > 0) {
            ssize_t n = ::write(tmp.fd, data, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                writeError = "cannot write " + target + " (" + systemReason() + ")";
                return false;
            }
            data += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    };
    // If the constructor throws for an unusable key, Temporary removes the empty temporary on the
    // way out.
    Encryptor encryptor(recipients, sink);
    const uint64_t total = static_cast<uint64_t>(st.st_size);
    uint64_t done = 0;
    uint64_t reported = 0;
    std::vector<unsigned char> buffer(kChunkSize);
    for (;;) {
        ssize_t n = read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(error, "cannot read " + source + " (" + systemReason() + ")");
        if (n == 0)
            break;
        if (!encryptor.write(buffer.data(), static_cast<size_t>(n)))
            return fail(error, writeError);
        done += static_cast<uint64_t>(n);
        // With full 64 KiB reads a 3.5 MiB file is reported at 1, 2 and 3 MiB, then once more
        // after the rename.
        if (progress && done - reported >= (1u << 20)) {
            reported = done;
            progress(done, total);
        }
    }
    sodium_memzero(buffer.data(), buffer.size());
    if (!encryptor.finish())
        return fail(error, writeError);
    // The bytes must be on disk before the rename gives them the target's name.
    if (fsync(tmp.fd) != 0 || close(tmp.fd) != 0) {
        tmp.fd = -1;
        return fail(error, "cannot write " + target + " (" + systemReason() + ")");
    }
    tmp.fd = -1;
    // The temporary sits beside the target, so rename replaces any existing target in one step.
    if (rename(tmp.path.c_str(), target.c_str()) != 0)
        return fail(error, "cannot write " + target + " (" + systemReason() + ")");
    tmp.kept = true;
    if (progress)
        progress(done, total);
    return true;
}

} // namespace velk::age
