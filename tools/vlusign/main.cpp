// The vendor's signing tool for update packages:
//   vlusign keygen KEYFILE      writes a new secret key to KEYFILE (mode 0600) and prints the
//                               public key for VENDOR / SIGNING_KEY
//   vlusign sign KEYFILE PACKAGE     writes PACKAGE.sig (the package's statement and its
//                                    signature) beside the package, after checking the lines
//                                    of its changes.txt
//   vlusign verify PUBLICKEY PACKAGE checks PACKAGE.sig and prints the fields it checked
#include "CommandLine.h"
#include "IniFile.h"
#include "PackageChanges.h"
#include "PackageSignature.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kProgram = "vlusign";

const char* const kHelp =
    "Usage: vlusign keygen KEYFILE\n"
    "       vlusign sign KEYFILE PACKAGE\n"
    "       vlusign verify PUBLICKEY PACKAGE\n"
    "Signs the vendor's update packages (Ed25519) for Velkora.\n"
    "\n"
    "  keygen  write a new secret key to KEYFILE (mode 0600, never over a file) and print the\n"
    "          public key for VENDOR/SIGNING_KEY of Options.txt\n"
    "  sign    write PACKAGE.sig beside the package: a statement of its application, date,\n"
    "          file name, size and SHA-256, signed (after checking the lines of its\n"
    "          changes.txt); PACKAGE is named <application><DDMMYYYY>.vlu\n"
    "  verify  check PACKAGE.sig against the public key and the package, as Velk does, and\n"
    "          print the fields checked\n"
    "\n"
    "  -h, --help     show this text and end\n"
    "      --version  show the version and end\n"
    "\n"
    "Exit status: 0 done (verify: the signature is good), 1 failed, 2 bad arguments.\n";

// "vlusign: message" on standard error; the status of a failure.
int failure(const std::string& message) {
    // Prints the message after the program name and returns 1, the failure status of the help
    // text.
    std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
    return 1;
}

// Strips trailing newlines, carriage returns and spaces. The key line keygen writes with a '\n',
// or one saved with CRLF, therefore reads back as the bare key.
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    return s;
}

int keygen(const std::string& keyFile) {
    velk::SigningKeys keys = velk::GenerateSigningKeys();
    // An empty secret key from GenerateSigningKeys is taken to mean that no cryptography library
    // is available.
    if (keys.secretKey.empty())
        return failure("no cryptography library");
    // Created for the owner alone, never over an existing key.
    int fd = ::open(keyFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return failure(keyFile + ": " + std::strerror(errno));
    std::string text = keys.secretKey + "\n";
    // A short write counts as failure. fsync is still called and the descriptor is always closed,
    // so the key is on disk before the public key is printed.
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ok = ::fsync(fd) == 0 && ok;
    ::close(fd);
    if (!ok)
        return failure("cannot write " + keyFile);
    std::printf("%s\n", keys.publicKey.c_str());
    return 0;
}

// Reads the secret key, checks the package's changes.txt and signs, and only then writes
// PACKAGE.sig. A refused statement or a bad key therefore leaves no signature file.
int sign(const std::string& keyFile, const std::string& package) {
    std::string secret;
    if (!velk::readWholeFile(keyFile, secret))
        return failure(keyFile + ": " + std::strerror(errno));
    // A statement of renames and drops that the installation would refuse is not signed.
    if (std::string why; !velk::CheckPackageChanges(package, why))
        return failure(package + ": " + why);
    std::string why;
    // The key text is stripped of its line end before use.
    auto signature = velk::SignPackage(package, trimmed(secret), &why);
    if (!signature)
        return failure("cannot sign " + package + " with the key of " + keyFile + ": " + why);
    try {
        // writeFileAtomically reports failure by throwing; its message becomes the failure text.
        velk::writeFileAtomically(package + ".sig", *signature);
    } catch (const std::exception& e) {
        return failure(e.what());
    }
    return 0;
}

int verify(const std::string& publicKey, const std::string& package) {
    // The text itself is not repeated: a secret key given by mistake stays off the screen.
    if (!velk::IsSigningPublicKey(publicKey))
        return failure("PUBLICKEY is not a public key (the base64 text that vlusign keygen "
                       "printed)");
    std::string signature;
    // The signature file is read only up to kMaxSignatureFileBytes; a missing file and an
    // oversized one get the same message.
    if (!velk::readWholeFile(package + ".sig", signature, velk::kMaxSignatureFileBytes))
        return failure("no signature beside " + package + " (or one larger than " +
                       std::to_string(velk::kMaxSignatureFileBytes) + " bytes)");
    const velk::SignatureCheck check =
        velk::CheckPackageSignature(package, signature, publicKey, {});
    // The old form is tested before good(), so it gets its own message instead of check.why.
    if (check.verdict == velk::SignatureVerdict::OldForm)
        return failure(package + ".sig is in the old form (a signature of the bytes alone), "
                                 "which Velk refuses: sign the package again");
    if (!check.good())
        return failure(package + ": " + check.why);
    const velk::PackageStatement& s = check.statement;
    // Prints the statement fields that CheckPackageSignature returned with the good verdict.
    std::printf("%s: signature good\n"
                "  application: %s (as the name says)\n"
                "  date:        %s (as the name says)\n"
                "  file:        %s (the package's name)\n"
                "  size:        %llu bytes (the package's)\n"
                "  sha256:      %s (the package's)\n",
                package.c_str(), s.application.c_str(), s.date.c_str(), s.file.c_str(),
                static_cast<unsigned long long>(s.size), s.sha256.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    enum { kVersion = 256 };
    const velk::cli::Option options[] = {{"help", 'h'}, {"version", kVersion}};
    std::string error;
    auto arguments = velk::cli::parse(argc, argv, options, error);
    if (!arguments)
        return velk::cli::usageError(kProgram, error);
    // Only help and version are defined, so any other key is --version. The first option given
    // decides which text is printed.
    for (const auto& [key, value] : arguments->options) {
        if (key == 'h') {
            std::fputs(kHelp, stdout);
            return 0;
        }
        std::puts(velk::cli::versionLine(kProgram).c_str());
        return 0;
    }
    const std::vector<std::string>& args = arguments->operands;
    const std::string command = args.empty() ? "" : args[0];
    // The count includes the command itself: keygen needs 2 operands, sign and verify need 3, and
    // 0 marks an unknown or missing command. For example, "vlusign sign key.sec" has 2 operands
    // and is refused.
    const size_t count = command == "keygen" ? 2 : command == "sign" || command == "verify" ? 3 : 0;
    if (count == 0)
        return velk::cli::usageError(
            kProgram, args.empty() ? "no command given (keygen, sign or verify)"
                                   : "unknown command " + command + " (keygen, sign or verify)");
    if (args.size() != count)
        return velk::cli::usageError(kProgram, "wrong number of arguments for " + command);
    if (command == "keygen")
        return keygen(args[1]);
    if (command == "sign")
        return sign(args[1], args[2]);
    // After the checks above, only verify remains.
    return verify(args[1], args[2]);
}
