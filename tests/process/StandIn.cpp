// A small program the process and watchdog tests copy into a temporary folder under the name
// of one of the real programs. Files in its folder steer it:
//   Starts.txt  it appends "pid session open-descriptors other-instances" when it starts
//   Idle.txt    present: it only waits to be killed
//   Hang.txt    holding its pid: it stops beating but stays alive, as a hung main program
//   Quit.txt    present: it ends like the main program does, deleting Guard.txt
// Otherwise it plays the main program: it deletes Guard.txt at start, starts the watchdog and
// runs the 100 ms heartbeat tick.
#include "BaseFolder.h"
#include "Heartbeat.h"
#include "IniFile.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

int openDescriptors() {
    int count = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc/self/fd", ec); !ec && it != fs::end(it);
         it.increment(ec))
        ++count;
    return count - 1; // the one listing the folder
}

std::string contents(const std::string& path) {
    std::string bytes;
    velk::readWholeFile(path, bytes);
    return bytes;
}

void nap() {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

} // namespace

int main() {
    std::string base = velk::executableFolder();
    auto in = [&](const char* name) { return velk::pathInFolder(base, name); };
    std::string self = fs::path(velk::executablePath()).filename().string();
    {
        int descriptors = openDescriptors();
        std::ofstream starts(in("Starts.txt"), std::ios::app);
        starts << getpid() << ' ' << getsid(0) << ' ' << descriptors << ' '
               << velk::FindProcesses(self, base).size() << '\n';
    }
    if (fs::exists(in("Idle.txt"))) {
        while (!fs::exists(in("Quit.txt")))
            nap();
        return 0;
    }
    velk::SystemClock clock;
    velk::SystemProcesses processes(base);
    std::error_code ec;
    fs::remove(in("Guard.txt"), ec);
    velk::Heartbeat heartbeat(base, in("Guard.txt"), clock, processes);
    heartbeat.startGuardianIfMissing();
    std::string me = std::to_string(getpid());
    for (;;) {
        nap();
        if (fs::exists(in("Quit.txt"))) {
            fs::remove(in("Guard.txt"), ec);
            return 0;
        }
        if (contents(in("Hang.txt")) != me)
            heartbeat.tick();
    }
}
