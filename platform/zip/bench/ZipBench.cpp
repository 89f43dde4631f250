// Compresses one file into one archive the way a backup run does and prints
// the elapsed seconds and the archive size, for comparison with zip -9.
#include "ZipArchive.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SOURCE ARCHIVE\n", argv[0]);
        return 2;
    }
    velk::zip::ZipWriter writer;
    writer.verifyAfterWrite = false;
    auto start = std::chrono::steady_clock::now();
    velk::zip::Status s = writer.addFile(argv[1], argv[2]);
    auto written = std::chrono::steady_clock::now();
    if (s)
        s = velk::zip::verifySingleEntry(argv[2], writer.entryNameFor(argv[1]),
                                         std::filesystem::file_size(argv[1]));
    auto checked = std::chrono::steady_clock::now();
    if (!s) {
        std::fprintf(stderr, "%s\n", s.error.c_str());
        return 1;
    }
    // Seconds writing, seconds reading back, archive size.
    std::printf("%.3f %.3f %llu\n", std::chrono::duration<double>(written - start).count(),
                std::chrono::duration<double>(checked - written).count(),
                static_cast<unsigned long long>(std::filesystem::file_size(argv[2])));
    return 0;
}
