#include "PackageSignature.h"

#include <fstream>
#include <sodium.h>
#include <vector>

namespace velk {

namespace {

std::string toBase64(const unsigned char* bytes, size_t size) {
    std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1); // the terminating zero
    return out;
}

std::optional<std::vector<unsigned char>> fromBase64(const std::string& text, size_t size) {
    std::vector<unsigned char> out(size);
    size_t length = 0;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &length,
                          nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        length != size)
        return std::nullopt;
    return out;
}

// Feeds the whole file into the state; false when it cannot be read.
bool hashFile(const std::string& path, crypto_sign_state& state) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::vector<char> buffer(1 << 16);
    while (in.read(buffer.data(), buffer.size()) || in.gcount() > 0)
        crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                           static_cast<unsigned long long>(in.gcount()));
    return !in.bad();
}

bool ready() {
    return sodium_init() >= 0;
}

} // namespace

SigningKeys GenerateSigningKeys() {
    if (!ready())
        return {};
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    SigningKeys keys{toBase64(pk, sizeof pk), toBase64(sk, sizeof sk)};
    sodium_memzero(sk, sizeof sk);
    return keys;
}

std::optional<std::string> SignFile(const std::string& path, const std::string& secretKey) {
    auto sk = fromBase64(secretKey, crypto_sign_SECRETKEYBYTES);
    if (!ready() || !sk)
        return std::nullopt;
    crypto_sign_state state;
    crypto_sign_init(&state);
    if (!hashFile(path, state))
        return std::nullopt;
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_final_create(&state, sig, nullptr, sk->data());
    sodium_memzero(sk->data(), sk->size());
    return toBase64(sig, sizeof sig);
}

bool IsSigningPublicKey(const std::string& text) {
    return fromBase64(text, crypto_sign_PUBLICKEYBYTES).has_value();
}

bool VerifyFileSignature(const std::string& path, const std::string& signature,
                         const std::string& publicKey, std::string* why) {
    auto fail = [&](const char* reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (!ready())
        return fail("no cryptography library");
    auto pk = fromBase64(publicKey, crypto_sign_PUBLICKEYBYTES);
    if (!pk)
        return fail("no valid signing key is set");
    auto sig = fromBase64(signature, crypto_sign_BYTES);
    if (!sig)
        return fail("the signature is damaged or missing");
    crypto_sign_state state;
    crypto_sign_init(&state);
    if (!hashFile(path, state))
        return fail("the package cannot be read");
    if (crypto_sign_final_verify(&state, sig->data(), pk->data()) != 0)
        return fail("the signature does not match the package");
    return true;
}

std::string UnsignedPackageText(const std::string& applicationName) {
    return "Файлът за актуализация на " + applicationName +
           " няма валиден подпис на доставчика и няма да бъде инсталиран";
}

} // namespace velk
