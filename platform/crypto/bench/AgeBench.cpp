// Encrypts one file for one age recipient the way the FTP export does and prints the elapsed
// seconds and the process's peak memory, for comparison with the archiving step and `age`.
// usage: velk_age_bench SOURCE TARGET RECIPIENT
#include "AgeEncryption.h"

#include <chrono>
#include <cstdio>
#include <sys/resource.h>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SOURCE TARGET RECIPIENT\n", argv[0]);
        return 2;
    }
    std::vector<velk::age::Recipient> recipients;
    std::string error;
    if (!velk::age::parseRecipients(argv[3], recipients, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    auto start = std::chrono::steady_clock::now();
    if (!velk::age::encryptFile(argv[1], argv[2], recipients, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Seconds and peak resident memory in KiB.
    std::printf("%.3f %ld\n", seconds, usage.ru_maxrss);
    return 0;
}
