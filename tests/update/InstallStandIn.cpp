// Puts a package's program files into a program folder as the installation does, and stops
// for a minute in the middle of the phase named on its command line, so a test can kill it
// there:  velk_install_standin ARCHIVE PROGRAM JOURNAL stage|move
#include "ProgramFiles.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 5)
        return 2;
    const std::string pauseIn = argv[4];
    velk::ProgramFiles files(argv[2], argv[3], "standin");
    auto pauseAt = [](bool here) {
        return [here, first = true](double) mutable {
            if (here && first) {
                first = false;
                std::puts("PAUSED");
                std::fflush(stdout);
                std::this_thread::sleep_for(std::chrono::minutes(1));
            }
        };
    };
    if (!files.Stage(argv[1], pauseAt(pauseIn == "stage")))
        return 1;
    if (!files.PutInPlace(pauseAt(pauseIn == "move")))
        return 1;
    std::puts("DONE");
    return 0;
}
