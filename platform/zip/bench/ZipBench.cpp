// Compresses one file into one archive the way a backup run does and prints
// the elapsed seconds and the archive size, for comparison with zip -9 and pigz.
// usage: velk_zip_bench [--threads N] [--unchecked] [--read-back] SOURCE ARCHIVE
// --read-back then inflates the whole entry through libzip and prints that time too.
#include "ZipArchive.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

int main(int argc, char** argv) {
    velk::zip::ZipWriter writer;
    bool readBack = false;
    int arg = 1;
    for (; arg < argc && std::strncmp(argv[arg], "--", 2) == 0; ++arg) {
        if (std::strcmp(argv[arg], "--threads") == 0 && arg + 1 < argc)
            writer.threads = static_cast<unsigned>(std::atoi(argv[++arg]));
        else if (std::strcmp(argv[arg], "--unchecked") == 0)
            writer.verifyAfterWrite = false;
        else if (std::strcmp(argv[arg], "--read-back") == 0)
            readBack = true;
        else
            break;
    }
    if (argc - arg != 2) {
        std::fprintf(stderr, "usage: %s [--threads N] [--unchecked] [--read-back] SOURCE ARCHIVE\n",
                     argv[0]);
        return 2;
    }
    // The longest time the calling thread (a window's, in the program) goes unheard.
    auto start = std::chrono::steady_clock::now();
    auto last = start;
    double longestGap = 0;
    auto noteGap = [&] {
        auto now = std::chrono::steady_clock::now();
        longestGap = std::max(longestGap, std::chrono::duration<double>(now - last).count());
        last = now;
    };
    velk::zip::Status s = writer.addFile(argv[arg], argv[arg + 1], [&](double) { noteGap(); });
    noteGap();
    auto end = std::chrono::steady_clock::now();
    auto readEnd = end;
    if (s && readBack) {
        s = velk::zip::verifySingleEntry(argv[arg + 1], writer.entryNameFor(argv[arg]),
                                         std::filesystem::file_size(argv[arg]));
        readEnd = std::chrono::steady_clock::now();
    }
    if (!s) {
        std::fprintf(stderr, "%s\n", s.error.c_str());
        return 1;
    }
    // Seconds, archive size, the longest gap between progress calls in milliseconds and,
    // with --read-back, seconds reading it back.
    std::printf("%.3f %llu %.1f", std::chrono::duration<double>(end - start).count(),
                static_cast<unsigned long long>(std::filesystem::file_size(argv[arg + 1])),
                longestGap * 1000);
    if (readBack)
        std::printf(" %.3f", std::chrono::duration<double>(readEnd - end).count());
    std::printf("\n");
    return 0;
}
