// Cost of one event written to SecureLog.txt of 1 MB, 100 MB and 1 GB, against the cheapest
// append there is (a line written with fopen/fputs/fclose in append mode) and, for the small
// sizes, against the whole-file rewrite that each event cost before.
//   bench_secure_log [folder]   (default: a temporary folder; needs about 1.2 GB free)
#include "EventLog.h"
#include "IniFile.h"
#include "TempDir.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

using namespace velk;

namespace {

double wallSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Microseconds per call of work, over rounds calls.
template <class Work> double perCall(int rounds, Work work) {
    work();
    double start = wallSeconds();
    for (int i = 0; i < rounds; ++i)
        work();
    return (wallSeconds() - start) / rounds * 1e6;
}

// A log of about `bytes` of ordinary events.
void grow(const std::string& path, uint64_t bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "[SECURE_LOG]\n";
    const std::string line = "13.12.2026 02:30:05=27_Създаден автоматичен архив: "
                             "/srv/backup/Нощен архив2026121323005.zip\n";
    std::string block;
    while (block.size() < (1u << 20))
        block += line;
    for (uint64_t written = 0; written < bytes; written += block.size())
        out << block;
}

} // namespace

int main(int argc, char** argv) {
    TempDir temp;
    std::string folder = argc > 1 ? argv[1] : temp.path();
    std::string path = folder + "/SecureLog.txt";
    std::string reference = folder + "/Reference.txt";
    SystemClock clock;
    std::printf("%-8s %14s %14s %8s %16s\n", "file", "LogEvent us", "fputs us", "ratio",
                "old rewrite us");
    for (uint64_t mb : {1, 100, 1000}) {
        grow(path, mb << 20);
        std::filesystem::copy_file(path, reference,
                                   std::filesystem::copy_options::overwrite_existing);
        EventLog log(path, clock);
        double ours = perCall(2000, [&] {
            log.LogEvent("Размер на /srv/backup/Нощен архив2026121323005.zip: 123456789", 185225,
                         colours::Purple);
        });
        double plain = perCall(2000, [&] {
            FILE* f = std::fopen(reference.c_str(), "a");
            std::fputs("13.12.2026 02:30:05=185225_Размер на /srv/backup/Нощен "
                       "архив2026121323005.zip: 123456789\n",
                       f);
            std::fclose(f);
        });
        std::printf("%5llu MB %14.1f %14.1f %8.2f", static_cast<unsigned long long>(mb), ours,
                    plain, ours / plain);
        if (mb <= 100) {
            double old = perCall(mb == 1 ? 20 : 2, [&] {
                WriteIniValue(reference, "SECURE_LOG", formats::dateTime(clock.now()), "1_x");
            });
            std::printf(" %16.1f", old);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    std::filesystem::remove(path);
    std::filesystem::remove(reference);
    return 0;
}
