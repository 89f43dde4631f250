#pragma once

#include <string>

namespace velk {

// Every file and folder of the main program, all inside the base folder.
struct AppPaths {
    std::string base;
    std::string exe;
    // Folder of the executables (the watchdog lives beside the main program): the folder of exe,
    // the base folder when exe is not given.
    std::string programs;
    std::string apps, download;
    std::string checkTemp, message, messageLog, secureLog, options, mailLog, guard;
    std::string tasks, bmLog;

    static AppPaths inFolder(const std::string& base, const std::string& exe = {});
};

// Removes the temporary files that a write of one of the program's own INI files leaves when
// the program is killed in the middle of it ("Options.txt.tmp.XXXXXX"; they may hold secrets
// in plain). Nothing else in the base folder is touched.
void removeIniTemporaries(const AppPaths& paths);

} // namespace velk
