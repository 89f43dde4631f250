// The vendor's signing tool for update packages:
//   vlusign keygen KEYFILE      writes a new secret key to KEYFILE (mode 0600) and prints the
//                               public key for VENDOR / SIGNING_KEY
//   vlusign sign KEYFILE PACKAGE     writes PACKAGE.sig beside the package
//   vlusign verify PUBLICKEY PACKAGE checks PACKAGE.sig
#include "IniFile.h"
#include "PackageSignature.h"

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int usage() {
    std::fputs("usage: vlusign keygen KEYFILE | sign KEYFILE PACKAGE | verify PUBLICKEY PACKAGE\n",
               stderr);
    return 2;
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    return s;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return usage();
    const std::string command = argv[1];
    if (command == "keygen" && argc == 3) {
        velk::SigningKeys keys = velk::GenerateSigningKeys();
        if (keys.secretKey.empty())
            return 1;
        // Created for the owner alone, never over an existing key.
        int fd = open(argv[2], O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) {
            std::perror(argv[2]);
            return 1;
        }
        std::string text = keys.secretKey + "\n";
        bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ok = fsync(fd) == 0 && ok;
        close(fd);
        if (!ok) {
            std::fprintf(stderr, "cannot write %s\n", argv[2]);
            return 1;
        }
        std::printf("%s\n", keys.publicKey.c_str());
        return 0;
    }
    if (command == "sign" && argc == 4) {
        std::string secret;
        if (!velk::readWholeFile(argv[2], secret)) {
            std::perror(argv[2]);
            return 1;
        }
        auto signature = velk::SignFile(argv[3], trimmed(secret));
        if (!signature) {
            std::fprintf(stderr, "cannot sign %s with the key of %s\n", argv[3], argv[2]);
            return 1;
        }
        try {
            velk::writeFileAtomically(std::string(argv[3]) + ".sig", *signature + "\n");
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
        return 0;
    }
    if (command == "verify" && argc == 4) {
        std::string signature;
        if (!velk::readWholeFile(std::string(argv[3]) + ".sig", signature)) {
            std::fprintf(stderr, "no signature beside %s\n", argv[3]);
            return 1;
        }
        std::string why;
        if (!velk::VerifyFileSignature(argv[3], trimmed(signature), argv[2], &why)) {
            std::fprintf(stderr, "%s: %s\n", argv[3], why.c_str());
            return 1;
        }
        std::printf("%s: signature good\n", argv[3]);
        return 0;
    }
    return usage();
}
