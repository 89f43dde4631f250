#pragma once

#include <string>

namespace velk {

// Every file and folder of the main program, all inside the base folder.
struct AppPaths {
    std::string base;
    std::string exe;
    std::string apps, download;
    std::string checkTemp, message, messageLog, secureLog, options, mailLog, guard;
    std::string tasks, bmLog;

    static AppPaths inFolder(const std::string& base, const std::string& exe = {});
};

} // namespace velk
