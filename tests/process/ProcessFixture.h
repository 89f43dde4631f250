#pragma once

// Helpers for tests that run real programs in a temporary folder.
#include "Process.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace proctest {

// Copies an executable into folder under the given name.
inline std::string installAs(const std::string& from, const std::string& folder,
                             const std::string& name) {
    namespace fs = std::filesystem;
    fs::path to = fs::path(folder) / name;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
    return to.string();
}

// Polls until the condition holds; false when it still does not after the deadline, which is
// only there so a broken program fails the test instead of hanging it.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
    auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// One line of the stand-in program's Starts.txt.
struct Start {
    int pid = 0, session = 0, descriptors = 0, others = 0;
};

inline std::vector<Start> starts(const std::string& folder) {
    std::vector<Start> result;
    std::ifstream in(folder + "/Starts.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Start s;
        if (fields >> s.pid >> s.session >> s.descriptors >> s.others)
            result.push_back(s);
    }
    return result;
}

// Kills every program of those names in the folder until none is left: a watchdog and a main
// program can start each other while the other one is being ended.
inline void endAll(const std::string& folder, std::initializer_list<const char*> names) {
    waitUntil([&] {
        bool any = false;
        for (const char* name : names)
            for (velk::ProcessId pid : velk::FindProcesses(name, folder)) {
                velk::TerminateProcess(pid);
                any = true;
            }
        return !any;
    });
}

} // namespace proctest
