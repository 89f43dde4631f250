#pragma once

#include "VendorSettings.h"

#include <string>
#include <vector>

namespace velk {

// The search for the vendor's applications on one drive: every settings file
// (name ending in ".INI") below the chosen folder that has a "UN_CODE" line.
// The walk stays on the file system of that folder (other drives, network and
// pseudo file systems are mounts of their own), follows no links, so a link loop
// cannot trap it, and leaves out the program's own "Apps" folder.
class ApplicationSearch {
public:
    struct Hooks {
        // Lets the window process its messages; called after every folder and file.
        std::function<void()> pump;
        // Progress of the walk: folders done of the folders found.
        std::function<void(int value, int maximum)> progress;
        LogFunction log;
    };

    ApplicationSearch(std::string appsFolder, Hooks hooks);

    // Walks root; codes 21 and 22. False when a search is already under way (a click that
    // reached here through the pump).
    bool Run(const std::string& root);
    bool running() const { return running_; }
    // A settings file once for every "UN_CODE" line it has.
    const std::vector<std::string>& results() const { return results_; }

    // The folders a search can start from: the fixed drives and the users' home folders.
    static std::vector<std::string> SearchRoots();

private:
    std::vector<std::string> collectFolders(const std::string& root);
    void pump() const;

    std::string appsFolder_;
    Hooks hooks_;
    bool running_ = false;
    std::vector<std::string> results_;
};

} // namespace velk
