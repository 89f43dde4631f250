/*
 * Builds, signs and checks the text statement that binds an update package's file name,
 * application, date, size and SHA-256 to an Ed25519 signature, through libsodium. DescribePackage
 * derives the statement from the file, StatementText renders its one accepted text, and
 * SignPackage signs that text and appends a signature line. CheckPackageSignature goes the other
 * way: it splits the ".sig" at its last signature line, parses and re-renders the statement, and
 * checks the signature over exactly those bytes. Only after that does it compare the fields with
 * the name, the expected application, the file's bytes and the last update. The entry points that
 * hash, sign or verify call ready() first.
 */
#include "PackageSignature.h"

#include "TextCodec.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sodium.h>
#include <sstream>
#include <vector>

namespace velk {

namespace {

// The header is the first signed line; a statement with any other header line is damaged.
constexpr const char* kHeader = "velkora-package-statement 1";
constexpr const char* kSignatureField = "signature: ";

std::string toBase64(const unsigned char* bytes, size_t size) {
    // The computed length includes the terminating zero that sodium_bin2base64 writes.
    std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1); // the terminating zero
    return out;
}

std::optional<std::vector<unsigned char>> fromBase64(const std::string& text, size_t size) {
    std::vector<unsigned char> out(size);
    size_t length = 0;
    // Blanks, tabs and line ends inside the text are skipped while decoding. The decoded length
    // must equal size exactly, so the text of a 32-byte public key is refused where a 64-byte
    // secret key or signature is wanted.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &length,
                          nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        length != size)
        return std::nullopt;
    return out;
}

bool ready() {
    // sodium_init returns 0 on first success and 1 when it already ran, so repeated calls are
    // harmless; a negative value means the library cannot be used.
    return sodium_init() >= 0;
}

// Size and SHA-256 (lower-case hex) of a file read in pieces; false when it cannot be read.
bool hashFile(const std::string& path, uint64_t& size, std::string& hex) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::vector<char> buffer(1 << 16);
    size = 0;
    // The read of the last, partial piece fails, but gcount still holds its length, so the loop
    // hashes it; the next read yields 0 and ends the loop. Example: a 100,000-byte file is hashed
    // as 65,536 and then 34,464 bytes.
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                                  static_cast<unsigned long long>(in.gcount()));
        size += static_cast<uint64_t>(in.gcount());
    }
    // Reaching the end of the file also sets failbit, so only bad() marks a real read error.
    if (in.bad())
        return false;
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    char text[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(text, sizeof text, digest, sizeof digest);
    hex = text;
    return true;
}

// Application and date ("dd.MM.yyyy") of a name <application><DDMMYYYY>.vlu; false when the
// name has another form or the date is no date.
bool splitPackageName(const std::string& name, std::string& application, std::string& date) {
    // More than 12 characters are required, so the application part has at least one character.
    // Example: "ABC07032027.vlu" gives the application "ABC" and the date "07.03.2027". The
    // extension may be in any case.
    if (name.size() <= 12 || upperAscii(name.substr(name.size() - 4)) != ".VLU")
        return false;
    const std::string digits = name.substr(name.size() - 12, 8);
    for (char c : digits)
        if (c < '0' || c > '9')
            return false;
    application = name.substr(0, name.size() - 12);
    date = digits.substr(0, 2) + "." + digits.substr(2, 2) + "." + digits.substr(4, 4);
    return formats::parseShortDate(date).has_value();
}

// The value of the line "name: value" at the reader's position; false when the line is not
// exactly that.
bool field(std::istringstream& in, const std::string& name, std::string& value) {
    std::string line;
    // rfind at position 0 is a prefix test: the line must start with the name, a colon and one
    // blank.
    if (!std::getline(in, line) || line.rfind(name + ": ", 0) != 0)
        return false;
    // getline removes only the '\n', so a statement saved with CRLF line ends keeps a '\r' in
    // every value and is refused below.
    value = line.substr(name.size() + 2);
    // No control characters: a carriage return or a tab would make another statement look alike.
    return !value.empty() && std::none_of(value.begin(), value.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
}

std::optional<PackageStatement> parseStatement(const std::string& text) {
    std::istringstream in(text);
    std::string header, size;
    PackageStatement s;
    if (!std::getline(in, header) || header != kHeader ||
        !field(in, "application", s.application) || !field(in, "date", s.date) ||
        !field(in, "file", s.file) || !field(in, "size", size) || !field(in, "sha256", s.sha256))
        return std::nullopt;
    // At most 19 digits keeps stoull within 64 bits, and digits only keeps out the signs and
    // blanks that stoull would accept. An empty size never reaches this point, since field refuses
    // empty values.
    if (size.size() > 19 || size.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    // Because the text is rendered again and compared, any of these makes the statement damaged: a
    // size written "0100", a missing final line end, or a further line after sha256.
    s.size = std::stoull(size);
    // Only the canonical form is accepted, so one statement has one text.
    if (StatementText(s) != text)
        return std::nullopt;
    return s;
}

SignatureCheck verdict(SignatureVerdict v, std::string why) {
    SignatureCheck check;
    check.verdict = v;
    check.why = std::move(why);
    return check;
}

} // namespace

SigningKeys GenerateSigningKeys() {
    // Both keys come back empty when the library cannot start.
    if (!ready())
        return {};
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    SigningKeys keys{toBase64(pk, sizeof pk), toBase64(sk, sizeof sk)};
    // The raw secret key is wiped from the stack once encoded; the base64 copy in keys still
    // carries it.
    sodium_memzero(sk, sizeof sk);
    return keys;
}

bool IsSigningPublicKey(const std::string& text) {
    // Only the decoding is tested: any base64 text of exactly 32 bytes counts as a key.
    return fromBase64(text, crypto_sign_PUBLICKEYBYTES).has_value();
}

std::optional<PackageStatement> DescribePackage(const std::string& path, std::string* why) {
    auto fail = [&](const std::string& reason) {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    PackageStatement s;
    s.file = std::filesystem::path(path).filename().string();
    // The name is checked before the library starts or the file is read, so a badly named package
    // costs no hashing.
    if (!splitPackageName(s.file, s.application, s.date))
        return fail("the name " + s.file + " is not <application><DDMMYYYY>.vlu with a real date");
    if (!ready())
        return fail("no cryptography library");
    if (!hashFile(path, s.size, s.sha256))
        return fail("the package cannot be read");
    return s;
}

std::string StatementText(const PackageStatement& s) {
    // Every line ends in "\n", the last included. The signature covers this exact byte string,
    // which is why parseStatement re-renders it for comparison.
    return std::string(kHeader) + "\napplication: " + s.application + "\ndate: " + s.date +
           "\nfile: " + s.file + "\nsize: " + std::to_string(s.size) + "\nsha256: " + s.sha256 +
           "\n";
}

std::optional<std::string> SignPackage(const std::string& path, const std::string& secretKey,
                                       std::string* why) {
    auto statement = DescribePackage(path, why);
    if (!statement)
        return std::nullopt;
    auto sk = fromBase64(secretKey, crypto_sign_SECRETKEYBYTES);
    if (!sk) {
        if (why)
            *why = "the key is no secret signing key";
        return std::nullopt;
    }
    const std::string text = StatementText(*statement);
    unsigned char sig[crypto_sign_BYTES];
    // The signature is detached: only the signature bytes come back, and the signed text is
    // written unchanged before them.
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(text.data()),
                         text.size(), sk->data());
    // The decoded secret key is wiped as soon as the signature exists.
    sodium_memzero(sk->data(), sk->size());
    // The result is the statement followed by one "signature: <base64>" line, the form
    // CheckPackageSignature splits.
    return text + kSignatureField + toBase64(sig, sizeof sig) + "\n";
}

SignatureCheck CheckPackageSignature(const std::string& packagePath,
                                     const std::string& signatureText, const std::string& publicKey,
                                     const PackageExpectation& expect) {
    // A blank key gives NoKey before the library is even started, so the message asks for the
    // setting rather than reporting a library fault.
    if (trimSpace(publicKey).empty())
        return verdict(SignatureVerdict::NoKey, "no signing key is set");
    if (!ready())
        return verdict(SignatureVerdict::Damaged, "no cryptography library");
    auto pk = fromBase64(publicKey, crypto_sign_PUBLICKEYBYTES);
    if (!pk)
        return verdict(SignatureVerdict::NoKey, "the signing key set is no public key");
    // Earlier versions wrote the bare signature of the bytes: it says nothing of the name.
    if (fromBase64(trimSpace(signatureText), crypto_sign_BYTES))
        return verdict(SignatureVerdict::OldForm,
                       "a signature of the old form, without the package's statement");
    // The last "\nsignature: " splits the file: everything through that line end is the signed
    // text, and the rest is the signature. A file that starts with "signature: " has no line end
    // before it and is damaged.
    const size_t at = signatureText.rfind(std::string("\n") + kSignatureField);
    if (at == std::string::npos)
        return verdict(SignatureVerdict::Damaged, "no package statement in the signature file");
    const std::string text = signatureText.substr(0, at + 1);
    std::string signatureLine = signatureText.substr(at + 1 + std::string(kSignatureField).size());
    if (!signatureLine.empty() && signatureLine.back() == '\n')
        signatureLine.pop_back();
    auto statement = parseStatement(text);
    // Any blank, tab or line end left in the signature line refuses it, because fromBase64 would
    // otherwise skip them. So only the single trailing line end removed above is allowed.
    auto sig = signatureLine.find_first_of(" \t\r\n") == std::string::npos
                   ? fromBase64(signatureLine, crypto_sign_BYTES)
                   : std::nullopt;
    if (!statement || !sig)
        return verdict(SignatureVerdict::Damaged, "the package statement is damaged");
    // Nothing in the statement is used before this passes. A well-formed statement signed with
    // another key ends here as Forged.
    if (crypto_sign_verify_detached(sig->data(),
                                    reinterpret_cast<const unsigned char*>(text.data()),
                                    text.size(), pk->data()) != 0)
        return verdict(SignatureVerdict::Forged, "the signature does not match the statement");

    // The verdict stays Mismatch whenever a comparison below sets why. The statement is kept in
    // check so the log can quote its date.
    SignatureCheck check = verdict(SignatureVerdict::Mismatch, "");
    check.statement = *statement;
    const PackageStatement& s = check.statement;
    // expect.fileName lets a package stored under another path be checked against the name it is
    // installed under.
    const std::string name = expect.fileName.empty()
                                 ? std::filesystem::path(packagePath).filename().string()
                                 : expect.fileName;
    std::string nameApplication, nameDate;
    uint64_t size = 0;
    std::string sha256;
    // The file name must match exactly, letter case included, while the expected application is
    // compared ignoring case. The file is hashed only after the name checks, so a wrong name is
    // reported without reading the package.
    if (s.file != name)
        check.why = "the statement names the file " + s.file + ", not " + name;
    else if (!splitPackageName(name, nameApplication, nameDate) ||
             s.application != nameApplication || s.date != nameDate)
        check.why = "the statement's application " + s.application + " and date " + s.date +
                    " are not those of the name " + name;
    else if (!expect.application.empty() &&
             upperAscii(s.application) != upperAscii(expect.application))
        check.why =
            "the statement is for the application " + s.application + ", not " + expect.application;
    else if (!hashFile(packagePath, size, sha256))
        check.why = "the package cannot be read";
    else if (size != s.size)
        check.why = "the package has " + std::to_string(size) + " bytes, the statement " +
                    std::to_string(s.size);
    else if (sha256 != s.sha256)
        check.why = "the package's SHA-256 is not the statement's";
    if (!check.why.empty())
        return check;
    auto date = formats::parseShortDate(s.date);
    // With a last update set, the statement's date must fall on a strictly later day; an equal
    // day, or a date that does not parse, gives NotNewer. Example: a last update of 07.03.2027
    // refuses a statement dated 07.03.2027.
    if (expect.lastUpdate && (!date || date->dateOnly() <= expect.lastUpdate->dateOnly())) {
        check.verdict = SignatureVerdict::NotNewer;
        check.why = "the package of " + s.date + " is not newer than the last update " +
                    formats::shortDate(*expect.lastUpdate);
        return check;
    }
    check.verdict = SignatureVerdict::Good;
    return check;
}

std::string UnsignedPackageText(const std::string& applicationName) {
    return "Файлът за актуализация на " + applicationName +
           " няма валиден подпис на доставчика и няма да бъде инсталиран";
}

std::string NoSigningKeyText(const std::string& applicationName) {
    return "Файлът за актуализация на " + applicationName +
           " не може да бъде проверен и инсталиран: не е зададен ключ на доставчика "
           "(VENDOR/SIGNING_KEY в Options.txt)";
}

void LogRefusedSignature(const SignatureCheck& check, const std::string& applicationName,
                         const LogFunction& log) {
    // Without a log function the verdict is dropped without a trace.
    if (!log)
        return;
    // The English reason follows the local text in brackets, for example " [the signature does not
    // match the statement]".
    const std::string reason = " [" + check.why + "]";
    switch (check.verdict) {
    case SignatureVerdict::Good:
        return;
    case SignatureVerdict::NoKey:
        log(NoSigningKeyText(applicationName) + reason, kNoSigningKeyCode, colours::Red);
        return;
    case SignatureVerdict::OldForm:
        log("Подписът на файла за актуализация на " + applicationName +
                " е в стария вид (без данните на пакета) и не се приема; доставчикът трябва да "
                "подпише пакета отново" +
                reason,
            kOldFormSignatureCode, colours::Red);
        return;
    case SignatureVerdict::NotNewer:
        log("Файлът за актуализация на " + applicationName + " от дата " + check.statement.date +
                " не е по-нов от последната актуализация и няма да бъде инсталиран (връщане към "
                "по-стара версия не се допуска)" +
                reason,
            kRollbackRefusedCode, colours::Red);
        return;
    // Damaged, Forged and Mismatch share code 202 and the same line; only the bracketed reason
    // tells them apart.
    default:
        log(UnsignedPackageText(applicationName) + reason, kUnsignedPackageCode, colours::Red);
    }
}

} // namespace velk
