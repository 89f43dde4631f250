/*
 * Finds vendor settings files below a chosen folder. Run first asks collectFolders for every
 * folder of the tree: a depth-first walk with an explicit stack that stays on the root's device,
 * skips links and leaves out the apps folder. Run then lists each folder's regular ".INI" files,
 * reporting progress after each folder, and finally scans each candidate line by line for
 * "UN_CODE". pump is called throughout so the window keeps working; running_ is what turns away a
 * Run reached again through it. SearchRoots gives the starting points.
 */
#include "ApplicationSearch.h"

#include "ApplicationRegistry.h"
#include "FixedDrives.h"
#include "TextCodec.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace velk {

namespace {

bool endsWithIni(const std::string& name) {
    if (name.size() < 4)
        return false;
    // Case-insensitive, so "settings.ini" matches; a name shorter than four characters never does.
    return upperAscii(name.substr(name.size() - 4)) == ".INI";
}

// Same file system, seen without following a link.
bool folderOnDevice(const std::string& path, dev_t device) {
    struct stat st {};
    // lstat reports a link to a folder as a link, so S_ISDIR fails and the link is not followed;
    // the device test keeps other mounts out.
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == device;
}

} // namespace

ApplicationSearch::ApplicationSearch(std::string appsFolder, Hooks hooks)
    : appsFolder_(std::move(appsFolder)), hooks_(std::move(hooks)) {}

void ApplicationSearch::pump() const {
    if (hooks_.pump)
        hooks_.pump();
}

std::vector<std::string> ApplicationSearch::collectFolders(const std::string& root) {
    std::vector<std::string> folders;
    struct stat rootStat {};
    // The root is checked with stat, so a root that is itself a link is followed; the exception
    // ends Run with code 22.
    if (stat(root.c_str(), &rootStat) != 0 || !S_ISDIR(rootStat.st_mode))
        throw std::runtime_error("no folder " + root);
    std::error_code ec;
    // Children are built from the canonical root, so the apps folder is compared in canonical form
    // too; weakly_canonical works even when it does not exist.
    const fs::path apps = fs::weakly_canonical(appsFolder_, ec);
    std::vector<std::string> pending{fs::canonical(root, ec).string()};
    while (!pending.empty()) {
        std::string folder = std::move(pending.back());
        pending.pop_back();
        folders.push_back(folder);
        std::vector<std::string> children;
        for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec),
             end;
             !ec && it != end; it.increment(ec)) {
            std::string child = it->path().string();
            if (folderOnDevice(child, rootStat.st_dev) && it->path() != apps)
                children.push_back(child);
        }
        ec.clear();
        // Depth first in name order, as a folder tree shows them.
        std::sort(children.rbegin(), children.rend());
        for (auto& c : children)
            pending.push_back(std::move(c));
        pump();
    }
    return folders;
}

bool ApplicationSearch::Run(const std::string& root) {
    // A reentrant call returns without touching results_.
    if (running_)
        return false;
    running_ = true;
    results_.clear();
    try {
        std::vector<std::string> folders = collectFolders(root);
        int maximum = static_cast<int>(folders.size());
        if (hooks_.progress)
            hooks_.progress(0, maximum);
        std::vector<std::string> candidates;
        // Progress counts finished folders, ending at maximum of maximum.
        for (int i = 0; i < maximum; ++i) {
            std::error_code ec;
            for (fs::directory_iterator it(folders[i], ec), end; !ec && it != end;
                 it.increment(ec)) {
                if (endsWithIni(it->path().filename().string()) && !it->is_symlink(ec) &&
                    it->is_regular_file(ec))
                    candidates.push_back(it->path().string());
                pump();
            }
            if (hooks_.progress)
                hooks_.progress(i + 1, maximum);
            pump();
        }
        for (const auto& file : candidates) {
            std::error_code ec;
            // Larger files are no settings files; reading them would only hold up the search.
            auto size = fs::file_size(file, ec);
            // A file whose size cannot be read is skipped as well.
            if (ec || size > ApplicationRegistry::kMaxFileSize)
                continue;
            std::ifstream in(file, std::ios::binary);
            std::string line;
            // Any line containing the text matches, wherever it occurs, and the file is added once
            // per matching line.
            while (std::getline(in, line))
                if (line.find("UN_CODE") != std::string::npos)
                    results_.push_back(file);
        }
        if (hooks_.log)
            hooks_.log("Търсенето на съвместими приложения завърши!", 21, colours::Black);
    } catch (const std::exception&) {
        if (hooks_.log)
            hooks_.log("Грешка при търсене на съвместими приложения. Опитайте отново", 22,
                       colours::Red);
    }
    running_ = false;
    return true;
}

std::vector<std::string> ApplicationSearch::SearchRoots() {
    std::vector<std::string> roots;
    for (const auto& drive : listFixedDrives())
        roots.push_back(drive.root);
    auto add = [&](const std::string& home) {
        std::error_code ec;
        if (!home.empty() && fs::is_directory(home, ec) &&
            std::find(roots.begin(), roots.end(), home) == roots.end())
            roots.push_back(home);
    };
    if (const char* home = getenv("HOME"))
        add(home);
    // The people of this computer: accounts with a home of their own.
    setpwent();
    // Accounts with uid 1000 or more, except 65534; add skips missing folders and roots already
    // listed.
    while (passwd* pw = getpwent())
        if (pw->pw_uid >= 1000 && pw->pw_uid != 65534 && pw->pw_dir)
            add(pw->pw_dir);
    endpwent();
    return roots;
}

} // namespace velk
